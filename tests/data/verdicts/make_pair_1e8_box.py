#!/usr/bin/env python3
"""Writes pair-1e8-box.dat: the rows of examples/logit.dat with a column
ZZ_j = TIME_j + 1e-8 of the spread of TIME times a draw N_j, for the model
pair-1e8-box.mod (B_TIME * TIME + B_Z * ZZ, both in [-10, 10], B_Z <= 5).

Along the pair the utilities read (B_TIME + B_Z) TIME + B_Z (ZZ - TIME):
the data determine the sum and see B_Z only through ZZ - TIME. The draws
are normal, then moved along the score of the model's probabilities so
that the maximum over B_Z, the other coefficients at their best, lies at
B_Z = 4.5: inside the box, 4.5 away from where an optimiser that starts
at 0 stops (both coefficients near -0.02, half of the time coefficient).
The log-likelihood is higher there by about 6e-10 (and at B_Z = 5), a few
hundred units of the last place of its value.

The fit is taken with the column N itself (its coefficient 1e-8 of the
spread times B_Z), whose scores carry none of the cancellation of the
pair. Standard library only; the seed is fixed, so that running

    python3 make_pair_1e8_box.py examples/logit.dat pair-1e8-box.dat

again writes the same file. It prints the maximum's figures, read from
the file as written, and the rise of the log-likelihood, the others at
their best, from where an optimiser stops to B_Z's bound 5.
"""
import math
import random
import sys

SEED = 8042
TARGET = 4.5
APART = 1e-8


def read_rows(path):
    with open(path) as f:
        header = f.readline().split()
        rows = [dict(zip(header, line.split())) for line in f if line.strip()]
    return header, rows


def attributes(row):
    # Per alternative: ASC_BUS, ASC_TRAIN, TIME, COST.
    out = []
    for j in range(3):
        out.append([1.0 if j == 1 else 0.0, 1.0 if j == 2 else 0.0,
                    float(row["TIME_%d" % (j + 1)]),
                    float(row["COST_%d" % (j + 1)])])
    return out


def probabilities(x, beta, offset):
    v = [sum(b * a for b, a in zip(beta, x[j])) + offset[j] for j in range(3)]
    top = max(v)
    e = [math.exp(u - top) for u in v]
    s = sum(e)
    return [u / s for u in e]


def fit(xs, choices, offsets, beta):
    # Newton's steps on the log-likelihood in beta, the offsets fixed.
    k = len(beta)
    for _ in range(50):
        g = [0.0] * k
        h = [[0.0] * k for _ in range(k)]
        for x, c, off in zip(xs, choices, offsets):
            p = probabilities(x, beta, off)
            mean = [sum(p[j] * x[j][a] for j in range(3)) for a in range(k)]
            for a in range(k):
                g[a] += x[c][a] - mean[a]
            for j in range(3):
                dev = [x[j][a] - mean[a] for a in range(k)]
                for a in range(k):
                    for b in range(k):
                        h[a][b] += p[j] * dev[a] * dev[b]
        step = solve(h, g)
        beta = [b + s for b, s in zip(beta, step)]
        if max(abs(s) for s in step) < 1e-14:
            break
    return beta


def solve(a, b):
    n = len(b)
    m = [row[:] + [b[i]] for i, row in enumerate(a)]
    for i in range(n):
        p = max(range(i, n), key=lambda r: abs(m[r][i]))
        m[i], m[p] = m[p], m[i]
        for r in range(i + 1, n):
            f = m[r][i] / m[i][i]
            for c in range(i, n + 1):
                m[r][c] -= f * m[i][c]
    x = [0.0] * n
    for i in reversed(range(n)):
        x[i] = (m[i][n] - sum(m[i][c] * x[c] for c in range(i + 1, n))) / m[i][i]
    return x


def main():
    source, target = sys.argv[1], sys.argv[2]
    header, rows = read_rows(source)
    xs = [attributes(r) for r in rows]
    choices = [int(r["CHOICE"]) - 1 for r in rows]
    times = [x[j][2] for x in xs for j in range(3)]
    mean = sum(times) / len(times)
    spread = math.sqrt(sum((t - mean) ** 2 for t in times) / (len(times) - 1))
    k = APART * spread
    rng = random.Random(SEED)
    draws = [[rng.gauss(0.0, 1.0) for _ in range(3)] for _ in rows]
    beta = [0.0, 0.0, 0.0, 0.0]
    for _ in range(6):
        # The coefficients at their best with B_Z at the target, then the
        # draws moved along the scores r = 1[chosen] - P so that the score
        # of N vanishes there: the maximum over B_Z lies at the target.
        offsets = [[TARGET * k * n for n in d] for d in draws]
        beta = fit(xs, choices, offsets, beta)
        residuals = []
        for x, c, off in zip(xs, choices, offsets):
            p = probabilities(x, beta, off)
            residuals.append([(1.0 if j == c else 0.0) - p[j] for j in range(3)])
        score = sum(r * n for rr, d in zip(residuals, draws) for r, n in zip(rr, d))
        size = sum(r * r for rr in residuals for r in rr)
        draws = [[n - score / size * r for r, n in zip(rr, d)]
                 for rr, d in zip(residuals, draws)]
    with open(target, "w") as out:
        out.write("\t".join(header + ["ZZ_1", "ZZ_2", "ZZ_3"]) + "\n")
        for r, x, d in zip(rows, xs, draws):
            zz = ["%.17g" % (x[j][2] + k * d[j]) for j in range(3)]
            out.write("\t".join([r[h] for h in header] + zz) + "\n")
    report(xs, choices, rows, target, k)


def report(xs, choices, rows, target, k):
    # The figures of the file as written: N read back as (ZZ - TIME) / k,
    # the maximum fitted with N's coefficient free (Newton's steps over
    # all five), and the curvature along B_Z with the others at their best
    # (the inverse's entry of N, in B_Z's units).
    with open(target) as f:
        header = f.readline().split()
        written = [dict(zip(header, line.split())) for line in f]
    draws = [[(float(w["ZZ_%d" % (j + 1)]) - float(w["TIME_%d" % (j + 1)])) / k
              for j in range(3)] for w in written]
    xn = [[x[j] + [d[j]] for j in range(3)] for x, d in zip(xs, draws)]
    zero = [[0.0] * 3 for _ in rows]
    beta = fit(xn, choices, zero, [0.0, 0.0, -0.04, -0.6, TARGET * k])
    h = [[0.0] * 5 for _ in range(5)]
    for x, c in zip(xn, choices):
        p = probabilities(x, beta, [0.0] * 3)
        mean = [sum(p[j] * x[j][a] for j in range(3)) for a in range(5)]
        for j in range(3):
            for a in range(5):
                for b in range(5):
                    h[a][b] += p[j] * (x[j][a] - mean[a]) * (x[j][b] - mean[b])
    variance = solve(h, [0.0, 0.0, 0.0, 0.0, 1.0])[4]
    curvature = k * k / variance
    top = beta[4] / k
    print("maximum: ASC_BUS %.10g ASC_TRAIN %.10g B_TIME %.10g B_COST %.10g "
          "B_Z %.10g" % (beta[0], beta[1], beta[2] - top, beta[3], top))
    print("curvature along B_Z, the others at their best: %.6g" % curvature)
    for at in (-0.0198616, 0.0):
        rise = 0.5 * curvature * ((at - top) ** 2 - (5.0 - top) ** 2)
        print("from B_Z = %g the log-likelihood rises by %.6g to B_Z = 5"
              % (at, rise))


if __name__ == "__main__":
    main()
