#!/usr/bin/env python3
"""Writes loading.dat, the sample of loading.mod: 500 travellers who each
make 10 choices between three alternatives, drawn from a panel mixed logit
whose time and cost coefficients are correlated normals. Each traveller
draws two independent standard normals x_t and x_c once, for all of its
choices, and

    B_COST = -0.03 + 0.02 x_c
    B_TIME = -0.04 + 0.016 x_t + 0.012 x_c

so that both coefficients have the spread 0.02 (that of B_TIME is
sqrt(0.016^2 + 0.012^2)) and their covariance is 0.012 * 0.02 = 0.00024
(a correlation of 0.6).

    V_1 = B_TIME * TIME1 + B_COST * COST1
    V_2 = ASC2 + B_TIME * TIME2 + B_COST * COST2
    V_3 = ASC3 + B_TIME * TIME3 + B_COST * COST3

with ASC2 = 0.5 and ASC3 = -0.3. ID is the row number (1 to 5000), PERSON
the traveller (1 to 500), whose rows follow each other. The seed is
fixed: running the script again writes the same file. Python 3 with its
standard library only:

    cd tests/data/guide && python3 make_loading_sample.py
"""
import math
import random

TRUE = {"ASC2": 0.5, "ASC3": -0.3, "B_TIME": -0.04, "B_TIME_S": 0.016,
        "LOADING": 0.012, "B_COST": -0.03, "B_COST_S": 0.02}
PERSONS = 500
CHOICES = 10
SEED = 20261230


def main():
    rng = random.Random(SEED)
    t = TRUE
    asc = [0.0, t["ASC2"], t["ASC3"]]
    row = 0
    with open("loading.dat", "w") as out:
        out.write("ID\tPERSON\tCHOICE\tTIME1\tCOST1\tTIME2\tCOST2\t"
                  "TIME3\tCOST3\n")
        for person in range(1, PERSONS + 1):
            x_t = rng.gauss(0.0, 1.0)
            x_c = rng.gauss(0.0, 1.0)
            b_cost = t["B_COST"] + t["B_COST_S"] * x_c
            b_time = t["B_TIME"] + t["B_TIME_S"] * x_t + t["LOADING"] * x_c
            for _ in range(CHOICES):
                row += 1
                time = [rng.randint(10, 120) for _ in range(3)]
                cost = [rng.randint(5, 100) for _ in range(3)]
                v = [asc[i] + b_time * time[i] + b_cost * cost[i]
                     for i in range(3)]
                y = [math.exp(x) for x in v]
                u = rng.random() * sum(y)
                choice = 1 if u < y[0] else (2 if u < y[0] + y[1] else 3)
                out.write("%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\n" %
                          (row, person, choice, time[0], cost[0], time[1],
                           cost[1], time[2], cost[2]))


if __name__ == "__main__":
    main()
