#!/usr/bin/env python3
"""Writes cnl9.mod and cnl9.dat into the directory given (default: here):
a cross-nested logit of nine alternatives, A1 to A5 in nest NA and A2, A3,
A6 to A9 in nest NB, with both alphas of A2 and A3 free and every constant
but ASC1 free, and 5,000 choices drawn from it. The model is not
identified along {ASC2, NA_A2, NB_A2} and {ASC3, NA_A3, NB_A3}: raising
both alphas of an alternative by one factor moves its probabilities as its
constant does. docs/benchmarks.md ("The cost of identification from the
scores") times kestrum on it. Needs numpy."""

import os
import sys

import numpy as np

ALTERNATIVES = 9
ROWS = 5000
NESTS = {"NA": [1, 2, 3, 4, 5], "NB": [2, 3, 6, 7, 8, 9]}
MU = {"NA": 1.6, "NB": 2.2}
SHARED = {2: (0.6, 0.4), 3: (0.3, 0.7)}


def probabilities(v):
    """The cross-nested probabilities of utilities v (rows x alternatives)."""
    ev = np.exp(v)
    terms = []
    total = np.zeros(v.shape[0])
    for m, (name, members) in enumerate(NESTS.items()):
        alpha = np.zeros(ALTERNATIVES)
        for j in members:
            alpha[j - 1] = SHARED[j][m] if j in SHARED else 1.0
        t = (alpha[None, :] * ev) ** MU[name]
        s = t.sum(axis=1)
        terms.append((t, s, MU[name]))
        total += s ** (1.0 / MU[name])
    p = np.zeros(v.shape)
    for t, s, mu in terms:
        p += (t / s[:, None]) * ((s ** (1.0 / mu)) / total)[:, None]
    return p / p.sum(axis=1, keepdims=True)


def write_data(path, rng):
    asc = np.array([0.0, 0.3, -0.2, 0.5, 0.1, -0.4, 0.2, 0.0, -0.1])
    time = rng.uniform(20, 200, (ROWS, ALTERNATIVES))
    cost = rng.uniform(10, 150, (ROWS, ALTERNATIVES))
    p = probabilities(asc - 0.012 * time - 0.010 * cost)
    choice = [rng.choice(ALTERNATIVES, p=row) + 1 for row in p]
    columns = (["ID", "CHOICE"] +
               ["TIME%d" % j for j in range(1, ALTERNATIVES + 1)] +
               ["COST%d" % j for j in range(1, ALTERNATIVES + 1)])
    with open(path, "w") as f:
        f.write("\t".join(columns) + "\n")
        for i in range(ROWS):
            cells = [str(i + 1), str(choice[i])]
            cells += ["%.1f" % x for x in time[i]]
            cells += ["%.1f" % x for x in cost[i]]
            f.write("\t".join(cells) + "\n")


def write_model(path):
    lines = ["[ModelDescription]",
             '"Cross-nested logit of nine alternatives, both alphas of A2 '
             'and A3 free"',
             "[Choice]", "CHOICE", "[Beta]"]
    for j in range(1, ALTERNATIVES + 1):
        lines.append("ASC%d 0 -10 10 %d" % (j, 1 if j == 1 else 0))
    lines += ["B_TIME 0 -10 10 0", "B_COST 0 -10 10 0", "[Utilities]"]
    for j in range(1, ALTERNATIVES + 1):
        lines.append("%d A%d one ASC%d * one + B_TIME * TIME%d + "
                     "B_COST * COST%d" % (j, j, j, j, j))
    lines += ["[Expressions]", "one = 1", "[Mu]", "1 0.001 1 1",
              "[CNLNests]", "NA 1.5 1 10 0", "NB 1.5 1 10 0", "[CNLAlpha]"]
    for name, members in NESTS.items():
        for j in members:
            free = j in SHARED
            lines.append("A%d %s %s 0 1 %d" %
                         (j, name, "0.5" if free else "1", 0 if free else 1))
    lines += ["[Model]", "$CNL"]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    write_model(os.path.join(out, "cnl9.mod"))
    write_data(os.path.join(out, "cnl9.dat"), np.random.default_rng(7))


if __name__ == "__main__":
    main()
