#!/usr/bin/env python3
# make_two_empty_classes.py SEED N > twoemptyclasses.dat: N travellers of
# 10 choices among three alternatives, drawn from one logit (B_TIME -0.01);
# twoemptyclasses.dat is seed 9, N 50.
import math, random, sys
seed, N = int(sys.argv[1]), int(sys.argv[2])
rng = random.Random(seed)
B = {"ASC2": 0.8, "ASC3": 0.1, "B_TIME": -0.01, "B_COST": -0.012}
print("ID\tCHOICE\tTIME1\tCOST1\tTIME2\tCOST2\tTIME3\tCOST3")
for i in range(1, N+1):
    for t in range(10):
        T = [rng.randint(10, 180) for _ in range(3)]; C = [rng.randint(5, 150) for _ in range(3)]
        v = [B["B_TIME"]*T[0] + B["B_COST"]*C[0], B["ASC2"] + B["B_TIME"]*T[1] + B["B_COST"]*C[1], B["ASC3"] + B["B_TIME"]*T[2] + B["B_COST"]*C[2]]
        e = [math.exp(x) for x in v]; s = sum(e); u = rng.random(); ch = 3
        if u < e[0]/s: ch = 1
        elif u < (e[0]+e[1])/s: ch = 2
        print("%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d" % (i, ch, T[0], C[0], T[1], C[1], T[2], C[2]))
