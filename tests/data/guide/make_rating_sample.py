#!/usr/bin/env python3
"""Writes rating.dat, the sample of rating.mod: 2000 answers on a scale of
four ordered categories (RATING 1 to 4), drawn from an ordinal logit with
known coefficients and weighted by the column WEIGHT.

    y* = B_INCOME * INCOME + B_AGE * AGE / 10 + B_INCOME_FEMALE * INCOME * FEMALE
         + e,   e logistic,
    RATING = k when TAU_k < y* <= TAU_(k+1) (TAU_1 = -inf, TAU_5 = +inf),

so that P(RATING <= k) = F(TAU_(k+1) - eta), F(z) = 1 / (1 + exp(-z)).
INCOME is in thousands of francs per month, AGE in years, FEMALE 0 or 1;
WEIGHT, drawn apart from the answers, takes the values 0.5, 1 and 2.
The seed is fixed: running the script again writes the same file.
Python 3 with its standard library only:

    cd tests/data/guide && python3 make_rating_sample.py
"""
import math
import random

TRUE = {"B_INCOME": 0.4, "B_AGE": -0.3, "B_INCOME_FEMALE": 0.25,
        "TAU_2": -0.5, "TAU_3": 0.75, "TAU_4": 2.0}
ROWS = 2000
SEED = 20261230


def main():
    rng = random.Random(SEED)
    t = TRUE
    thresholds = [t["TAU_2"], t["TAU_3"], t["TAU_4"]]
    with open("rating.dat", "w") as out:
        out.write("ID\tRATING\tINCOME\tAGE\tFEMALE\tWEIGHT\n")
        for row in range(1, ROWS + 1):
            income = rng.randint(10, 80) / 10.0
            age = rng.randint(20, 70)
            female = 1 if rng.random() < 0.5 else 0
            weight = rng.choice([0.5, 1, 2])
            eta = (t["B_INCOME"] * income + t["B_AGE"] * age / 10.0 +
                   t["B_INCOME_FEMALE"] * income * female)
            u = rng.random()
            while u <= 0.0:
                u = rng.random()
            latent = eta + math.log(u / (1.0 - u))
            rating = 1 + sum(1 for tau in thresholds if latent > tau)
            out.write("%d\t%d\t%g\t%d\t%d\t%g\n" %
                      (row, rating, income, age, female, weight))


if __name__ == "__main__":
    main()
