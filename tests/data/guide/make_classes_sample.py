#!/usr/bin/env python3
"""Writes classes.dat, the sample of classes.mod: 400 travellers who each
make 6 choices between three alternatives, drawn from a latent class
logit of two classes in which the class changes both the time and the
cost coefficient. A traveller belongs to one class for all of its
choices: class 1 with probability W1 = 0.6, class 2 with W2 = 0.4.

    V_1 = B_TIME_c * TIME1 + B_COST_c * COST1
    V_2 = ASC2 + B_TIME_c * TIME2 + B_COST_c * COST2
    V_3 = ASC3 + B_TIME_c * TIME3 + B_COST_c * COST3

with c the traveller's class. ID is the row number (1 to 2400); PERSON the
traveller (1 to 400), whose rows follow each other, so that the traveller
of row ID is also ( ID - 1 - ( ( ID - 1 ) % 6 ) ) / 6 + 1. The seed is
fixed: running the script again writes the same file. Python 3 with its
standard library only:

    cd tests/data/guide && python3 make_classes_sample.py
"""
import math
import random

TRUE = {"ASC2": 0.5, "ASC3": -0.3,
        "B_TIME": [-0.01, -0.04], "B_COST": [-0.03, -0.005],
        "W": [0.6, 0.4]}
PERSONS = 400
CHOICES = 6
SEED = 20261231


def main():
    rng = random.Random(SEED)
    t = TRUE
    asc = [0.0, t["ASC2"], t["ASC3"]]
    row = 0
    with open("classes.dat", "w") as out:
        out.write("ID\tPERSON\tCHOICE\tTIME1\tCOST1\tTIME2\tCOST2\t"
                  "TIME3\tCOST3\n")
        for person in range(1, PERSONS + 1):
            c = 0 if rng.random() < t["W"][0] else 1
            for _ in range(CHOICES):
                row += 1
                time = [rng.randint(10, 120) for _ in range(3)]
                cost = [rng.randint(5, 100) for _ in range(3)]
                v = [asc[i] + t["B_TIME"][c] * time[i] +
                     t["B_COST"][c] * cost[i] for i in range(3)]
                y = [math.exp(x) for x in v]
                u = rng.random() * sum(y)
                choice = 1 if u < y[0] else (2 if u < y[0] + y[1] else 3)
                out.write("%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\n" %
                          (row, person, choice, time[0], cost[0], time[1],
                           cost[1], time[2], cost[2]))


if __name__ == "__main__":
    main()
