#!/usr/bin/env python3
"""Whole runs of the generated estimator against kestrum on a panel mixed logit.

Writes a sample of 361 individuals x 12 choices, 4 alternatives and 6 normal
panel coefficients (1,000 Halton draws; --draws for another number) into a
scratch directory, runs `kestrum` on one thread, writes the generated
estimator of the same model for each thread count (a small program calls
qelKestrumScripting::fastKestrum(NULL) and estimate), compiles it with
-O2 against the build's libraries, checks that it reaches the same final
log-likelihood (1e-6 relative), then prints the median wall time of each
program over --runs runs and its ratio to kestrum on one thread. The
scratch directory is removed unless --keep is given.

    python3 bench/generated_estimator.py --build build --runs 3
"""

import argparse
import math
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MODEL = """[Choice]
CHOICE

[Beta]
ASC1 0 -10 10 0
ASC2 0 -10 10 0
ASC3 0 -10 10 0
{betas}
[Utilities]
{utilities}
[PanelData]
ID
{panel}
[Draws]
{draws}

[Model]
$MNL
"""

WRITER = r"""#include "qelKestrumScripting.h"
int main(int argc, char* argv[]) {
  qelKestrumScripting scripting;
  scripting.fastKestrum(NULL);
  scripting.estimate(argc, argv);
  return 0;
}
"""


def model_text(draws):
    betas = "".join("B%d 0 -10 10 0\n" % k for k in range(1, 7))
    betas += "".join("S%d 0.1 -10 10 0\n" % k for k in range(1, 7))
    utilities = []
    for j in range(1, 5):
        terms = ["ASC%d * ONE" % j] if j < 4 else []
        terms += ["B%d [ S%d ] * A%d_%d" % (k, k, j, k) for k in range(1, 7)]
        utilities.append("%d Alt%d ONE %s" % (j, j, " + ".join(terms)))
    panel = "\n".join("B%d_S%d" % (k, k) for k in range(1, 7))
    return MODEL.format(betas=betas, utilities="\n".join(utilities),
                        panel=panel, draws=draws)


def sample_text(individuals=361, choices=12, seed=4646):
    rng = random.Random(seed)
    mean = [-0.8, 0.5, -0.4, 0.6, -0.3, 0.2]
    spread = [0.6, 0.4, 0.3, 0.5, 0.2, 0.3]
    asc = [0.3, -0.2, 0.1, 0.0]
    columns = ["ID", "CHOICE", "ONE"] + [
        "A%d_%d" % (j, k) for j in range(1, 5) for k in range(1, 7)]
    rows = [" ".join(columns)]
    for n in range(1, individuals + 1):
        b = [rng.gauss(mean[k], spread[k]) for k in range(6)]
        for _ in range(choices):
            x = [[round(rng.uniform(0, 3), 4) for _ in range(6)]
                 for _ in range(4)]
            v = [asc[j] + sum(b[k] * x[j][k] for k in range(6))
                 for j in range(4)]
            e = [math.exp(u - max(v)) for u in v]
            r = rng.random() * sum(e)
            choice, total = 0, e[0]
            while r > total and choice < 3:
                choice += 1
                total += e[choice]
            values = [n, choice + 1, 1] + [x[j][k] for j in range(4)
                                           for k in range(6)]
            rows.append(" ".join(str(v) for v in values))
    return "\n".join(rows) + "\n"


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def final_log_likelihood(report):
    with open(report) as f:
        found = re.search(r"Final log-likelihood:\s*(\S+)", f.read())
    return float(found.group(1))


def run(program, directory):
    """One run in a fresh copy of the inputs; its wall time and report."""
    run_dir = tempfile.mkdtemp(dir=directory)
    for name in ("panel.mod", "panel.dat", "panel.par"):
        os.link(os.path.join(directory, name), os.path.join(run_dir, name))
    start = time.monotonic()
    subprocess.run([program, "panel", "panel.dat"], cwd=run_dir, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - start, os.path.join(run_dir, "panel.rep")


def prepare(directory, draws, threads):
    os.makedirs(directory)
    write(os.path.join(directory, "panel.mod"), model_text(draws))
    write(os.path.join(directory, "panel.dat"), sample_text())
    write(os.path.join(directory, "panel.par"),
          '[GEV]\ngevNumberOfThreads = %d\ngevRandomDistrib = "HALTON"\n'
          % threads)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--draws", type=int, default=1000)
    parser.add_argument("--threads", default="1,8")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--compiler", default="g++")
    parser.add_argument("--keep", action="store_true",
                        help="keep the scratch directory and its inputs")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    include = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                           os.pardir, "include")
    libraries = [os.path.join(build, "libkestrumfront.a"),
                 os.path.join(build, "libkestrumlib.a")]
    scratch = tempfile.mkdtemp(prefix="kestrum-generated-")
    compile_command = [args.compiler, "-std=c++17", "-O2", "-pthread",
                       "-I" + include]

    writer = os.path.join(scratch, "writer")
    write(writer + ".cpp", WRITER)
    subprocess.run(compile_command + [writer + ".cpp"] + libraries +
                   ["-o", writer], check=True)

    programs = [("kestrum, 1 thread", os.path.join(build, "kestrum"),
                 os.path.join(scratch, "kestrum"))]
    prepare(programs[0][2], args.draws, 1)
    for threads in (int(t) for t in args.threads.split(",")):
        directory = os.path.join(scratch, "generated%d" % threads)
        prepare(directory, args.draws, threads)
        subprocess.run([writer, "panel", "panel.dat"], cwd=directory,
                       check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        estimator = os.path.join(directory, "estimator")
        subprocess.run(compile_command + [os.path.join(directory, "panel.cc")]
                       + libraries + ["-o", estimator], check=True)
        programs.append(("generated, %d thread%s" %
                         (threads, "" if threads == 1 else "s"),
                         estimator, directory))

    times = {name: [] for name, _, _ in programs}
    reference = None
    for r in range(args.runs):
        for name, program, directory in programs:
            seconds, report = run(program, directory)
            times[name].append(seconds)
            if r == 0:
                value = final_log_likelihood(report)
                if reference is None:
                    reference = value
                elif abs(value - reference) > 1e-6 * abs(reference):
                    sys.exit("%s reaches %r, kestrum %r" %
                             (name, value, reference))
    base = statistics.median(times[programs[0][0]])
    print("final log-likelihood %.10g" % reference)
    for name, _, _ in programs:
        median = statistics.median(times[name])
        print("%-22s %8.2f s  %5.2f of kestrum" % (name, median,
                                                  median / base))
    if args.keep:
        print("inputs and runs kept in " + scratch)
    else:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
