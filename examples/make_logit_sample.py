#!/usr/bin/env python3
"""Writes logit.dat: 3000 choices among car (1), bus (2) and train (3)
drawn from a multinomial logit with known coefficients, so that an
estimation of logit.mod can be checked against the truth.

True values: ASC_BUS = -0.5, ASC_TRAIN = 0.3 (car is the reference),
B_TIME = -0.04 per minute, B_COST = -0.6 per unit of cost.
The seed is fixed: running the script again writes the same file.
"""
import math
import random

TRUE = {"ASC_BUS": -0.5, "ASC_TRAIN": 0.3, "B_TIME": -0.04, "B_COST": -0.6}
ROWS = 3000
SEED = 20261227


def gumbel(rng):
    # Inverse of the extreme-value distribution function exp(-exp(-x)).
    u = rng.random()
    while u <= 0.0:
        u = rng.random()
    return -math.log(-math.log(u))


def main():
    rng = random.Random(SEED)
    with open("logit.dat", "w") as out:
        out.write("ID\tCHOICE\tTIME_1\tTIME_2\tTIME_3\tCOST_1\tCOST_2\tCOST_3\n")
        for row in range(1, ROWS + 1):
            time = [round(rng.uniform(10, 60), 1),
                    round(rng.uniform(15, 90), 1),
                    round(rng.uniform(10, 70), 1)]
            cost = [round(rng.uniform(1, 6), 2),
                    round(rng.uniform(0.5, 3), 2),
                    round(rng.uniform(1, 5), 2)]
            asc = [0.0, TRUE["ASC_BUS"], TRUE["ASC_TRAIN"]]
            utility = [asc[i] + TRUE["B_TIME"] * time[i] +
                       TRUE["B_COST"] * cost[i] + gumbel(rng)
                       for i in range(3)]
            choice = 1 + max(range(3), key=lambda i: utility[i])
            out.write("%d\t%d\t%s\t%s\t%s\t%s\t%s\t%s\n" % (
                row, choice, time[0], time[1], time[2],
                cost[0], cost[1], cost[2]))


if __name__ == "__main__":
    main()
