# Writes a data file of N rows, examples/logit.dat repeated with its ids
# renumbered, on standard output; from the top of the checkout:
#   python3 bench/cases/simulation/zheng-large/rows.py examples/logit.dat 100000 > logit.dat
import sys
lines = open(sys.argv[1]).read().splitlines()
n = int(sys.argv[2]); rows = [l.split("\t") for l in lines[1:] if l.strip()]
print(lines[0]); k = 0
while k < n:
    for r in rows:
        if k >= n: break
        k += 1; print("\t".join([str(k)] + r[1:]))
