#!/usr/bin/env python3
# Writes the data of a logit whose attribute X1 (mean 50, spread 20) comes
# twice: X2 = X1 + GAP * z, z standard normal. Only X1 matters (-0.05),
# beside the constants 0, 0.3 and -0.2. The seed fixes the file:
#     python3 make_pair_1e3.py 300 1e-3 6 pair-1e3.dat
# Usage: make_pair_1e3.py ROWS GAP SEED OUT
import math, random, sys
n, gap, seed, out = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
rng = random.Random(seed)
with open(out, "w") as f:
    f.write("ID\tCHOICE\tX1_1\tX1_2\tX1_3\tX2_1\tX2_2\tX2_3\n")
    for i in range(n):
        x1 = [50 + 20 * rng.gauss(0, 1) for _ in range(3)]
        x2 = [t + gap * rng.gauss(0, 1) for t in x1]
        v = [a - 0.05 * t for a, t in zip((0, 0.3, -0.2), x1)]
        u = [t - math.log(-math.log(rng.random())) for t in v]
        f.write("%d\t%d\t%s\n" % (i + 1, u.index(max(u)) + 1, "\t".join("%.17g" % t for t in x1 + x2)))
