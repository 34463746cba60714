#!/usr/bin/env python3
"""Writes two synthetic estimation cases on which the DONLP2 optimiser
fails, each a model file, a parameters file and a data file drawn with a
fixed seed (running the script again writes the same files):

    linknet.mod / linknet.dat   network GEV of 5 alternatives, three nests
                                under the root, 3000 rows; A2 lies in N1
                                and N2 (N2 holds A2 alone), A5 in N1 and
                                N3, and the two links of each sum to 1 by
                                [LinearConstraints] written ( FROM , TO );
                                nest coefficients start at 1.5, the four
                                links at 0.5. DONLP2 reaches a point where
                                N1_A2 is 1 and N2_A2 0, their bound rows and
                                their equality linearly dependent, and its
                                line search fails there (log-likelihood
                                -3119.83, where CFSQP and SolvOpt reach
                                -2630.02 from the same start).
    latent3.mod / latent3.dat   three latent classes of the time coefficient
                                on panel data (600 individuals of 10
                                choices), class probabilities started at
                                0.34 / 0.33 / 0.33 and tied by
                                W1 + W2 + W3 = 1, with donlp2Epsx = 1.0e-8:
                                DONLP2 finds no descent direction at the
                                maximum (-5674.864, as CFSQP and SolvOpt).
                                In single precision the three starting
                                values add up to 1 + 2^-25.

The parameters files choose DONLP2. Python 3 with its standard library
only:

    python3 make_cases.py [output directory]
"""
import math
import os
import random
import sys

ALTERNATIVES = 5
# Nests under the root: (name, true mu, {alternative: true link}). A2 lies
# in N1 and N2, A5 in N1 and N3; N2 holds A2 only.
NESTS = [("N1", 2.0, {1: 1.0, 2: 0.3, 5: 0.7}),
         ("N2", 1.6, {2: 0.7}),
         ("N3", 5.0, {3: 1.0, 4: 1.0, 5: 0.3})]
SHARED = (2, 5)
LINK_ROWS = 3000
TRUE_NET = {"ASC": [0.0, 0.4, -0.3, 0.2, 0.5], "B_TIME": -0.02,
            "B_COST": -0.01}

INDIVIDUALS = 600
CHOICES = 10
# Values of one draw among many, kept to all their digits: the failure of
# the case hangs on rounding, and other values end it differently.
TRUE_LATENT = {"ASC": [0.0, 0.8315549347880147, 0.09391876891737971],
               "B_COST": -0.012,
               "B_TIME": [-0.005570921232437805, -0.006061584531668218,
                          -0.021038224779734622],
               "W": [0.24624650370962217, 0.5801269811192161,
                     0.17362651517116168]}


def draw(rng, probabilities):
    u = rng.random()
    total = 0.0
    for i, p in enumerate(probabilities):
        total += p
        if u < total:
            return i + 1
    return len(probabilities)


def network_probabilities(v):
    """G = sum_m (sum_i a_mi y_i^mu_m)^(1/mu_m), P_i = y_i dG/dy_i / G."""
    top = max(v)
    y = [math.exp(x - top) for x in v]
    num = [0.0] * len(v)
    g = 0.0
    for _, mu, links in NESTS:
        g_m = sum(a * y[i - 1] ** mu for i, a in links.items())
        if g_m == 0.0:
            continue
        g += g_m ** (1.0 / mu)
        for i, a in links.items():
            num[i - 1] += g_m ** (1.0 / mu - 1.0) * a * y[i - 1] ** mu
    return [x / g for x in num]


def attributes(rng, count):
    row = {}
    for i in range(1, count + 1):
        row["TIME%d" % i] = rng.randint(20, 180)
        row["COST%d" % i] = rng.randint(10, 150)
    return row


def write_data(path, header, rows):
    with open(path, "w") as out:
        out.write("\t".join(header) + "\n")
        for row in rows:
            out.write("\t".join(str(row[h]) for h in header) + "\n")


def linknet(directory):
    rng = random.Random(123801)
    rows = []
    t = TRUE_NET
    for n in range(1, LINK_ROWS + 1):
        row = attributes(rng, ALTERNATIVES)
        v = [t["ASC"][i] + t["B_TIME"] * row["TIME%d" % (i + 1)] +
             t["B_COST"] * row["COST%d" % (i + 1)] for i in range(ALTERNATIVES)]
        row["ID"] = n
        row["CHOICE"] = draw(rng, network_probabilities(v))
        rows.append(row)
    header = ["ID", "CHOICE"] + ["%s%d" % (k, i)
                                 for i in range(1, ALTERNATIVES + 1)
                                 for k in ("TIME", "COST")]
    write_data(os.path.join(directory, "linknet.dat"), header, rows)
    utilities = []
    for i in range(1, ALTERNATIVES + 1):
        asc = "ASC%d * one + " % i if i > 1 else ""
        utilities.append("%d  A%d  one  %sB_TIME * TIME%d + B_COST * COST%d"
                         % (i, i, asc, i, i))
    links = []
    for name, _, members in NESTS:
        links.append("__ROOT  %s  1  0  1  1" % name)
        for i in members:
            shared = i in SHARED
            links.append("%s  A%d  %s  0  1  %d"
                         % (name, i, "0.5" if shared else "1",
                            0 if shared else 1))
    text = """// Network GEV with estimated links: written by make_cases.py.
[Choice]
CHOICE

[Beta]
%s
B_TIME  0  -10  10  0
B_COST  0  -10  10  0

[Utilities]
%s

[Expressions]
one = 1

[NetworkGEVNodes]
%s

[NetworkGEVLinks]
%s

[LinearConstraints]
( N1 , A2 ) + ( N2 , A2 ) = 1.0
( N1 , A5 ) + ( N3 , A5 ) = 1.0

[Model]
$NGEV
""" % ("\n".join("ASC%d  0  -10  10  0" % i
                 for i in range(2, ALTERNATIVES + 1)),
       "\n".join(utilities),
       "\n".join("%s  1.5  1  10  0" % name for name, _, _ in NESTS),
       "\n".join(links))
    with open(os.path.join(directory, "linknet.mod"), "w") as out:
        out.write(text)
    with open(os.path.join(directory, "linknet.par"), "w") as out:
        out.write('[GEV]\ngevAlgo = "DONLP2"\n')


def latent3(directory):
    rng = random.Random(587508)
    t = TRUE_LATENT
    rows = []
    for n in range(1, INDIVIDUALS + 1):
        u = rng.random()
        c = 0 if u < t["W"][0] else (1 if u < t["W"][0] + t["W"][1] else 2)
        for _ in range(CHOICES):
            row = attributes(rng, 3)
            v = [t["ASC"][i] + t["B_TIME"][c] * row["TIME%d" % (i + 1)] +
                 t["B_COST"] * row["COST%d" % (i + 1)] for i in range(3)]
            top = max(v)
            e = [math.exp(x - top) for x in v]
            s = sum(e)
            row["ID"] = n
            row["CHOICE"] = draw(rng, [x / s for x in e])
            rows.append(row)
    header = ["ID", "CHOICE"] + ["%s%d" % (k, i) for i in range(1, 4)
                                 for k in ("TIME", "COST")]
    write_data(os.path.join(directory, "latent3.dat"), header, rows)
    text = """// Three latent classes of the time coefficient on panel data: written
// by make_cases.py.
[Choice]
CHOICE

[Beta]
ASC2      0      -10  10  0
ASC3      0      -10  10  0
B_COST    0      -10  10  0
B_TIME_1  0      -1   1   0
B_TIME_2  -0.01  -1   1   0
B_TIME_3  -0.03  -1   1   0
W1        0.34   0    1   0
W2        0.33   0    1   0
W3        0.33   0    1   0

[Utilities]
1  A1  one  B_TIME * TIME1 + B_COST * COST1
2  A2  one  ASC2 * one + B_TIME * TIME2 + B_COST * COST2
3  A3  one  ASC3 * one + B_TIME * TIME3 + B_COST * COST3

[Expressions]
one = 1

[PanelData]
ID

[DiscreteDistributions]
B_TIME < B_TIME_1 ( W1 ) B_TIME_2 ( W2 ) B_TIME_3 ( W3 ) >

[LinearConstraints]
W1 + W2 + W3 = 1.0

[Model]
$MNL
"""
    with open(os.path.join(directory, "latent3.mod"), "w") as out:
        out.write(text)
    with open(os.path.join(directory, "latent3.par"), "w") as out:
        out.write('[GEV]\ngevAlgo = "DONLP2"\n\n[donlp2]\ndonlp2Epsx = 1.0e-8\n')


def main():
    directory = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(directory, exist_ok=True)
    linknet(directory)
    latent3(directory)


if __name__ == "__main__":
    main()
