#!/usr/bin/env python3
# Writes the data of a logit whose attribute X (mean MEAN, spread 1, in UNIT)
# comes twice: Y = X * (1 + K * eps * z), z standard normal, eps the
# double's epsilon. K of 5 is a copy that differs by rounding; K of 100 and
# more a difference that the file holds. Only X matters (coefficient -0.5),
# and a cost C (-1). The seed fixes the file:
#     python3 make_near_copy.py 1000 1e6 5 1 11 near-copy-large-mean.dat
#     python3 make_near_copy.py 1000 1000 100 1000 12 near-copies-unit-1000.dat
# Usage: make_near_copy.py ROWS MEAN K UNIT SEED OUT
import sys
import numpy as np
n, mean, k, unit, seed, out = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5]), sys.argv[6]
rng = np.random.default_rng(seed)
eps = np.finfo(float).eps
x = mean + rng.normal(0, 1, (n, 3))
y = x * (1 + k * eps * rng.normal(0, 1, (n, 3)))
c = rng.uniform(0, 2, (n, 3))
v = np.array([0, 0.3, -0.2]) - 0.5 * (x - mean) - 1.0 * c
choice = (v + rng.gumbel(size=v.shape)).argmax(1) + 1
with open(out, "w") as f:
    f.write("ID\tCHOICE\tAV\tX_1\tX_2\tX_3\tY_1\tY_2\tY_3\tC_1\tC_2\tC_3\n")
    for i in range(n):
        vals = list(x[i] * unit) + list(y[i] * unit) + list(c[i])
        f.write("%d\t%d\t1\t%s\n" % (i + 1, choice[i], "\t".join("%.17g" % t for t in vals)))
