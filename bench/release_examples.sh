#!/bin/bash
# Instructions of the nine examples and of release-flat30, this build's
# kestrum against a reference commit's, with the change in percent to two
# decimals, and whether the two sides' reports differ beyond their dates
# and run times. Builds the reference kestrum in a worktree when it is
# missing (ccache when it is found, the console program only).
#
#   bench/release_examples.sh [COMMIT [WORKTREE]]
#
# Run from the top of a worktree whose build/ holds kestrum and
# bench_estimation. COMMIT defaults to 0d804f5, WORKTREE to
# ../guide-COMMIT beside this one. The callgrind runs go four cases (eight
# processes) at a time.
#
# A second mode remeasures the cost of flat readings and of the held
# bounds (docs/benchmarks.md, "The cost of flat readings"):
#
#   bench/release_examples.sh --readings [PREFIX]
#
# The cases are those of bench/cases (flat-cost, flat-readings,
# tiny-difference; its README) and of tests/data (flat, edges, verdicts),
# in this checkout. PREFIX is the start of the reference worktrees' paths:
# the kestrum of COMMIT is PREFIX-COMMIT/build/kestrum (default ../guide,
# as above), built as above when it is missing, for 365aca5, b66c3e0,
# 0d804f5 and b1ca242. The generated estimator is written and compiled from this
# build's libraries (docs/generated-estimator.md). Every run takes
# gevSignificantDigitsParameters = 12, gevDecimalDigitsStats = 10 and
# gevNumberOfThreads = 1; each side runs as its own process in its own
# directory under callgrind, six at a time. It prints each case's two
# counts, their ratio, the final log-likelihoods and, for the held bounds,
# the standard errors of this build's report; then, from runs without
# callgrind that name every pass (gevScreenPrintLevel = 3), the passes of
# the variance step (about 6 minutes, the builds aside). The generators
# need python3 with numpy. KEEP_RUNS=1 keeps the runs' folder.
set -euo pipefail

# Builds the kestrum of commit $1 in the worktree $2 when it is missing.
build_reference() {
  local commit=$1 tree=$2
  if [ ! -x "$tree/build/kestrum" ]; then
    [ -d "$tree" ] || git worktree add --detach "$tree" "$commit"
    local launcher=()
    if command -v ccache > /dev/null; then
      launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S "$tree" -B "$tree/build" -DCMAKE_BUILD_TYPE=Release \
      "${launcher[@]}" > /dev/null
    cmake --build "$tree/build" -j6 --target kestrum > /dev/null
  fi
}

# The nine examples and release-flat30 through bench_estimation.
release_examples() {
  local commit=$1 reference=$2
  build_reference "$commit" "$reference"
  local batches=(release-boxcox,release-crossnested,release-latentclass,release-logit
                 release-mixed,release-mnl,release-nested,release-networkgev
                 release-panel,release-flat30)
  local batch log scratch names k name dir own ref same rep other
  printf "%-12s %14s %14s %9s  %s\n" case kestrum "$commit" change reports
  for batch in "${batches[@]}"; do
    log=$(./build/bench/bench_estimation --instructions-only --keep \
            --reference-kestrum="$reference/build/kestrum" --cases="$batch")
    scratch=$(sed -n 's/^Runs kept in //p' <<< "$log")
    names=$(sed -n 's/.*\[release-\(.*\)\]$/\1/p' <<< "$log")
    k=0
    for name in $names; do
      dir=$scratch/case$k
      own=$(sed -n 's/^totals: //p' "$dir/callgrind-library/callgrind.out")
      ref=$(sed -n 's/^totals: //p' "$dir/callgrind-plain/callgrind.out")
      # The reports but for the lines of dates and run times.
      same=same
      for rep in "$dir"/callgrind-library/*.rep; do
        other=$dir/callgrind-plain/$(basename "$rep")
        if ! diff -q <(grep -v -e "Run time" -e "^// [A-Z][a-z][a-z] " \
                         -e "^KESTRUM Version" "$rep") \
                     <(grep -v -e "Run time" -e "^// [A-Z][a-z][a-z] " \
                         -e "^KESTRUM Version" "$other") > /dev/null; then
          same=differ
        fi
      done
      awk -v n="$name" -v a="$own" -v b="$ref" -v s="$same" 'BEGIN {
        printf "%-12s %14.0f %14.0f %+8.2f%%  %s\n", n, a, b, 100 * (a - b) / b, s }'
      k=$((k + 1))
    done
    rm -rf "$scratch"
  done
}

# ---- The second mode ----

# A python3 that imports numpy, for the generators.
numpy_python() {
  local python
  for python in python3 /usr/bin/python3; do
    if "$python" -c "import numpy" 2> /dev/null; then
      echo "$python"
      return
    fi
  done
  echo "no python3 with numpy for the generators" >&2
  exit 1
}

# Writes the settings of a run under optimiser $2 into $1.
write_settings() {
  printf '[GEV]\ngevAlgo = "%s"\ngevSignificantDigitsParameters = 12\n%s\n%s\n' \
    "$2" "gevDecimalDigitsStats = 10" "gevNumberOfThreads = 1" > "$1"
}

# Makes the run directory $1 of model $2 (file stem $3, data file $4 in
# $inputs) under optimiser $5; a model written with its own settings
# (STEM.par) keeps them, its statistics written with 10 decimals.
make_run() {
  mkdir -p "$1"
  cp "$inputs/$3.mod" "$1/$2.mod"
  ln -s "$inputs/$4" "$1/$2.dat"
  if [ -f "$inputs/$3.par" ]; then
    { cat "$inputs/$3.par"; echo "gevDecimalDigitsStats = 10"; } > "$1/$2.par"
  else
    write_settings "$1/$2.par" "$5"
  fi
}

# Writes and compiles, in $1, the generated estimator of the model $2
# whose run directory $1 already holds.
build_estimator() {
  (cd "$1" && "$scratch/write-estimator" "$2" "$2.dat" > writer.txt 2>&1 &&
   g++ -std=c++17 -O2 -pthread -I"$top/include" "$2.cc" \
     "$top/build/libkestrumfront.a" "$top/build/libkestrumlib.a" \
     -o estimator && rm -f "$2.log" parameters.out)
}

# Starts, at most six at a time, the run of program $2 on model $3 in $1
# under callgrind.
slots=6
start_callgrind() {
  while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do wait -n || true; done
  (cd "$1" && valgrind --tool=callgrind --log-file=valgrind.log \
     --callgrind-out-file=callgrind.out "$2" "$3" "$3.dat" \
     > screen.txt 2>&1 || true) &
}

# The rows of the table: label, model, file stem, data file, optimiser,
# first and second program (the word "estimator" for the generated one),
# coefficients whose standard errors this build's report gives.
rows=(
  "kestrum / 365aca5, gennl.py 5000 (SOLVOPT)|gennl|gennl5000|gennl5000.dat|SOLVOPT|kestrum|365aca5|"
  "estimator / kestrum, genflat.py 120 3|genflat|genflat120|genflat120.dat|KES|estimator|kestrum|"
  "kestrum / b1ca242, 300-alternative logit (KES)|many|many300|many300.dat|KES|kestrum|b1ca242|"
  "estimator / kestrum, logit30-flat (KES)|logit30-flat|logit30-flat|logit30-flat.dat|KES|estimator|kestrum|"
  "estimator / kestrum, genflat.py 30 3|genflat|genflat30|genflat30.dat|KES|estimator|kestrum|"
  "kestrum / b66c3e0, latent-merged-classes (CFSQP)|latent|latent-merged-classes|latent-merged-classes.dat|CFSQP|kestrum|b66c3e0|"
  "kestrum / b66c3e0, logit-tenth-millionth (KES)|tenth|logit-tenth-millionth|logit-tenth-millionth.dat|KES|kestrum|b66c3e0|"
  "kestrum / b66c3e0, logit-tiny-difference-0.6 (KES)|tiny|logit-tiny-difference|logit-tiny-difference-0.6.dat|KES|kestrum|b66c3e0|"
  "kestrum / 0d804f5, bound-003se (SOLVOPT)|bound|bound-003se|bound-003se.dat|SOLVOPT|kestrum|0d804f5|B1 G1"
  "kestrum / 0d804f5, bound-pair (SOLVOPT)|bound|bound-pair|robust-pair.dat|SOLVOPT|kestrum|0d804f5|B1 B2"
)

# The program of side $1 ("kestrum", "estimator" or a commit) in run
# directory $2.
program_of() {
  case $1 in
    kestrum) echo "$top/build/kestrum" ;;
    estimator) echo "$2/estimator" ;;
    *) echo "$prefix-$1/build/kestrum" ;;
  esac
}

# The final log-likelihood of the report $1.
final_ll() {
  sed -n 's/^ *Final log-likelihood: *//p' "$1"
}

# Writes the inputs of every row into $inputs, from bench/cases and
# tests/data.
write_inputs() {
  local python cases=$top/bench/cases
  python=$(numpy_python)
  (cd "$inputs" &&
   "$python" "$cases/flat-cost/gennl.py" 5000 gennl5000 &&
   "$python" "$cases/flat-cost/gennl.py" 50000 gennl50000 &&
   "$python" "$cases/flat-cost/genflat.py" 30 3 genflat30 &&
   "$python" "$cases/flat-cost/genflat.py" 120 3 genflat120)
  local name
  cp "$cases/flat-readings/logit30-flat.mod" "$inputs/"
  zcat "$cases/flat-readings/logit30-flat.dat.gz" > "$inputs/logit30-flat.dat"
  for name in latent-merged-classes logit-tenth-millionth; do
    cp "$top/tests/data/flat/$name.mod" "$top/tests/data/flat/$name.dat" "$inputs/"
  done
  cp "$cases/tiny-difference/logit-tiny-difference.mod" "$inputs/"
  zcat "$cases/flat-readings/logit-tiny-difference-0.6.dat.gz" \
    > "$inputs/logit-tiny-difference-0.6.dat"
  for name in bound-003se bound-pair; do
    cp "$top/tests/data/verdicts/$name.mod" "$inputs/"
  done
  for name in bound-003se robust-pair; do
    cp "$top/tests/data/verdicts/$name.dat" "$inputs/"
  done
  ./build/bench/bench_many_coefficients --alternatives=300 --rows=5000 \
    --write-only --dir="$inputs/many" > /dev/null
  cp "$inputs/many/k300/many.mod" "$inputs/many300.mod"
  cp "$inputs/many/k300/many.dat" "$inputs/many300.dat"
  cp "$inputs/many/k300/many.par" "$inputs/many300.par"
}

# The passes over the sample of the variance step in the screen text $1
# ("Pass over the sample" lines at gevScreenPrintLevel = 3), counted by
# kind, and its run time.
variance_passes() {
  sed -n '/Compute variance-covariance matrix/,/Run time for var\/covar/p' "$1" |
    sed -n 's/.*Pass over the sample: //p' | sort | uniq -c |
    awk '{ n = $1; $1 = ""; printf "%s%d%s", sep, n, $0; sep = ", " }'
  printf "; %s\n" "$(grep -o 'Run time for var/covar computation: .*' "$1" |
                     sed 's/.*: //')"
}

readings() {
  top=$(pwd)
  scratch=$(mktemp -d)
  if [ -n "${KEEP_RUNS:-}" ]; then
    echo "Runs kept in $scratch"
  else
    trap 'rm -rf "$scratch"' EXIT
  fi
  inputs=$scratch/inputs
  mkdir -p "$inputs"
  local commit
  for commit in 365aca5 b66c3e0 0d804f5 b1ca242; do
    build_reference "$commit" "$prefix-$commit"
  done
  # The writer of the estimator, as docs/generated-estimator.md gives it.
  cat > "$scratch/write-estimator.cpp" <<'EOF'
#include "qelKestrumScripting.h"
int main(int argc, char** argv) {
  qelKestrumScripting scripting;
  scripting.fastKestrum(NULL);
  scripting.estimate(argc, argv);
  return 0;
}
EOF
  g++ -std=c++17 -O2 -pthread -Iinclude "$scratch/write-estimator.cpp" \
    build/libkestrumfront.a build/libkestrumlib.a -o "$scratch/write-estimator"
  write_inputs
  local k=0 row label model stem data algo first second figures side
  for row in "${rows[@]}"; do
    IFS='|' read -r label model stem data algo first second figures <<< "$row"
    for side in 1 2; do
      make_run "$scratch/run$k/$side" "$model" "$stem" "$data" "$algo"
    done
    [ "$first" = estimator ] && build_estimator "$scratch/run$k/1" "$model"
    k=$((k + 1))
  done
  k=0
  for row in "${rows[@]}"; do
    IFS='|' read -r label model stem data algo first second figures <<< "$row"
    start_callgrind "$scratch/run$k/1" "$(program_of "$first" "$scratch/run$k/1")" "$model"
    start_callgrind "$scratch/run$k/2" "$(program_of "$second" "$scratch/run$k/2")" "$model"
    k=$((k + 1))
  done
  wait
  printf "%-50s %14s %14s %7s  %s\n" case first second ratio \
    "final log-likelihoods"
  k=0
  for row in "${rows[@]}"; do
    IFS='|' read -r label model stem data algo first second figures <<< "$row"
    local one=$scratch/run$k/1 two=$scratch/run$k/2 a b lla llb same
    a=$(sed -n 's/^totals: //p' "$one/callgrind.out")
    b=$(sed -n 's/^totals: //p' "$two/callgrind.out")
    lla=$(final_ll "$one/$model.rep")
    llb=$(final_ll "$two/$model.rep")
    same=$(awk -v a="$lla" -v b="$llb" 'BEGIN {
      d = a - b; print (d < 1e-6 && d > -1e-6) ? "the same" : "differ" }')
    local text="$lla, $llb: $same" name sep="; standard errors "
    for name in $figures; do
      text="$text$sep$name $(awk -v n="$name" '$1 == n { print $3; exit }' "$one/$model.rep")"
      sep=", "
    done
    awk -v n="$label" -v a="$a" -v b="$b" -v t="$text" 'BEGIN {
      printf "%-50s %14.0f %14.0f %7.4f  %s\n", n, a, b, a / b, t }'
    k=$((k + 1))
  done
  # The passes of the variance steps, from runs that name them.
  echo
  echo "Passes of the variance step (runs without callgrind):"
  local runs=("gennl.py 50000 (SOLVOPT)|gennl|gennl50000|gennl50000.dat|SOLVOPT|kestrum 365aca5"
              "logit-tenth-millionth (KES)|tenth|logit-tenth-millionth|logit-tenth-millionth.dat|KES|kestrum b66c3e0")
  local sides dir
  for row in "${runs[@]}"; do
    IFS='|' read -r label model stem data algo sides <<< "$row"
    for side in $sides; do
      dir=$scratch/passes$k-$side
      make_run "$dir" "$model" "$stem" "$data" "$algo"
      echo "gevScreenPrintLevel = 3" >> "$dir/$model.par"
      (cd "$dir" && "$(program_of "$side" "$dir")" "$model" "$model.dat" \
         > screen.txt 2>&1 || true)
      printf "  %-28s %-8s %s\n" "$label" "$side" "$(variance_passes "$dir/screen.txt")"
    done
    k=$((k + 1))
  done
}

if [ "${1:-}" = --readings ]; then
  prefix=${2:-$(cd .. && pwd)/guide}
  readings
else
  commit=${1:-0d804f5}
  release_examples "$commit" "${2:-$(cd .. && pwd)/guide-$commit}"
fi
