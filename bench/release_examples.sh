#!/bin/bash
# Instructions of the nine examples and of release-flat30, this build's
# kestrum against a reference commit's, with the change in percent to two
# decimals, and whether the two sides' reports differ beyond their dates
# and run times. Builds the reference kestrum in a worktree when it is
# missing (ccache, the console program only).
#
#   bench/release_examples.sh [COMMIT [WORKTREE]]
#
# Run from the top of a worktree whose build/ holds kestrum and
# bench_estimation. COMMIT defaults to 0d804f5, WORKTREE to
# ../guide-COMMIT beside this one. The callgrind runs go four cases (eight
# processes) at a time.
set -euo pipefail

commit=${1:-0d804f5}
reference=${2:-$(cd .. && pwd)/guide-$commit}
if [ ! -x "$reference/build/kestrum" ]; then
  [ -d "$reference" ] || git worktree add --detach "$reference" "$commit"
  cmake -S "$reference" -B "$reference/build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache > /dev/null
  cmake --build "$reference/build" -j8 --target kestrum > /dev/null
fi

batches=(release-boxcox,release-crossnested,release-latentclass,release-logit
         release-mixed,release-mnl,release-nested,release-networkgev
         release-panel,release-flat30)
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
