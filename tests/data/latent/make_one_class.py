#!/usr/bin/env python3
# Writes a sample of the latent class example's columns (examples/
# latentclass.dat's) drawn from one class: a logit of train, Swissmetro and
# car with ASC_TRAIN -0.5, ASC_CAR 0.3, B_TIME -0.012, B_COST -0.01, the
# car unavailable in one row in five. The seed fixes the file:
#     python3 make_one_class.py 1000 1 one-class.dat
# Usage: make_one_class.py ROWS SEED OUT
import math, random, sys
n, seed, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rng = random.Random(seed)
with open(out, "w") as f:
    f.write("ID\tCHOICE\tPURPOSE\tGROUP\tTRAIN_AV\tSM_AV\tCAR_AV\tTRAIN_TT\t"
            "TRAIN_CO\tSM_TT\tSM_CO\tCAR_TT\tCAR_CO\n")
    for i in range(n):
        car = 1 if rng.random() >= 0.2 else 0
        tt, tc = rng.randint(60, 240), rng.randint(20, 150)
        st, sc = rng.randint(30, 120), rng.randint(20, 180)
        ct, cc = (rng.randint(50, 250), rng.randint(10, 100)) if car else (0, 0)
        v = [-0.5 - 0.012 * tt - 0.01 * tc, -0.012 * st - 0.01 * sc]
        if car:
            v.append(0.3 - 0.012 * ct - 0.01 * cc)
        u = [t - math.log(-math.log(rng.random())) for t in v]
        group = 3 if car and rng.random() < 0.5 else 2
        f.write("\t".join(str(x) for x in (
            i + 1, u.index(max(u)) + 1, rng.randint(1, 4), group, 1, 1, car,
            tt, tc, st, sc, ct, cc)) + "\n")
