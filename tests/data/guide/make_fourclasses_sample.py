#!/usr/bin/env python3
"""Writes fourclasses.dat, the sample of fourclasses.mod and fourpoints.mod:
600 travellers who each make 10 choices between three alternatives, drawn
from a latent class logit of four classes of the time coefficient, the
cost coefficient shared. A traveller belongs to one class for all of its
choices, class c with probability W_c (0.3, 0.3, 0.2 and 0.2, the time
coefficients -0.005, -0.03, -0.07 and -0.14).

    V_1 = B_TIME_c * TIME1 + B_COST * COST1
    V_2 = ASC2 + B_TIME_c * TIME2 + B_COST * COST2
    V_3 = ASC3 + B_TIME_c * TIME3 + B_COST * COST3

with c the traveller's class. The columns are those of classes.dat: ID the
row number (1 to 6000), PERSON the traveller (1 to 600), whose rows follow
each other. The seed is fixed: running the script again writes the same
file. Python 3 with its standard library only:

    cd tests/data/guide && python3 make_fourclasses_sample.py
"""
import math
import random

TRUE = {"ASC2": 0.4, "ASC3": -0.2, "B_COST": -0.02,
        "B_TIME": [-0.005, -0.03, -0.07, -0.14],
        "W": [0.3, 0.3, 0.2, 0.2]}
PERSONS = 600
CHOICES = 10
SEED = 20270103


def main():
    rng = random.Random(SEED)
    t = TRUE
    asc = [0.0, t["ASC2"], t["ASC3"]]
    row = 0
    with open("fourclasses.dat", "w") as out:
        out.write("ID\tPERSON\tCHOICE\tTIME1\tCOST1\tTIME2\tCOST2\t"
                  "TIME3\tCOST3\n")
        for person in range(1, PERSONS + 1):
            u = rng.random()
            c = 0
            while c < 3 and u >= sum(t["W"][:c + 1]):
                c += 1
            for _ in range(CHOICES):
                row += 1
                time = [rng.randint(10, 120) for _ in range(3)]
                cost = [rng.randint(5, 100) for _ in range(3)]
                v = [asc[i] + t["B_TIME"][c] * time[i] +
                     t["B_COST"] * cost[i] for i in range(3)]
                y = [math.exp(x) for x in v]
                u = rng.random() * sum(y)
                choice = 1 if u < y[0] else (2 if u < y[0] + y[1] else 3)
                out.write("%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\n" %
                          (row, person, choice, time[0], cost[0], time[1],
                           cost[1], time[2], cost[2]))


if __name__ == "__main__":
    main()
