#!/usr/bin/env python3
"""Rows of the load case: a logit of three alternatives with times, costs,
an income, an id, a departure and a weight column; COST_2 holds the
missing-value code 99999 in every 997th row. Plain python3.

Usage: rows.py ROWS OUT"""
import math, random, sys

if len(sys.argv) != 3:
    sys.exit(__doc__)
rows, out = int(sys.argv[1]), sys.argv[2]
gen = random.Random(172)
with open(out, "w") as f:
    f.write("ID\tCHOICE\tTIME_1\tTIME_2\tTIME_3\tCOST_1\tCOST_2\tCOST_3\t"
            "INC\tDEP\tWT\tPURPOSE\n")
    for r in range(rows):
        t = [round(gen.uniform(5, 120), 1) for _ in range(3)]
        c = [round(gen.uniform(0.5, 9), 2) for _ in range(3)]
        inc = gen.choice(["50000.001", "50000", "49999.999",
                          str(gen.randrange(10000, 150000))])
        dep = "%.3f" % (61200 + gen.randrange(0, 3600) / 1000.0)
        u = [-0.04 * t[j] - 0.5 * c[j] + (0.3 if j == 1 else 0.0)
             - math.log(-math.log(gen.random())) for j in range(3)]
        choice = 1 + max(range(3), key=lambda j: u[j])
        cost2 = "99999" if r % 997 == 5 else "%.2f" % c[1]
        f.write("%d\t%d\t%.1f\t%.1f\t%.1f\t%.2f\t%s\t%.2f\t%s\t%s\t%.2f\t%d\n"
                % (20000000 + r, choice, t[0], t[1], t[2], c[0], cost2, c[2],
                   inc, dep, gen.uniform(0.5, 2), gen.randrange(1, 5)))
