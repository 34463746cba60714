#!/usr/bin/env bash
# The fuzz targets' part of continuous integration (called by .ci/run once
# the targets are built in the folder given, build-fuzz by default): each
# target runs on its seed corpus for a fixed number of inputs (at most 30
# seconds), then its state check runs over the seeds and part of the
# corpus it reached. Any fault (a crash, a sanitizer report, a leak, an input of
# more than a second, a process exit that is no specified end of the
# reader, an outcome that depends on the input before) stops the run with
# a non-zero status; the failing input is kept in <build>/artefacts/.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build-fuzz}"
build="$(cd "$build" && pwd)"
work="$build/fuzz-ci"
artefacts="$build/artefacts"
rm -rf "$work"
mkdir -p "$work/tmp" "$artefacts"
"$top/fuzz/seed-corpus.sh" "$work/seeds"
# The private folders of the targets, left behind only by a process that
# died of a fault, stay inside the build.
export TMPDIR="$work/tmp"

# Inputs per target: about 20 seconds each on a core of a busy machine
# (750, 1500, 300 and 75 inputs a second), fewer on a free one. The step
# keeps the time it had when the targets ran two and a half to five times
# slower, and runs as many more inputs.
declare -A runs=([fuzz_model_file]=15000 [fuzz_parameters_file]=30000
                 [fuzz_data_file]=6000 [fuzz_load]=1500)
# Inputs found by the run that the state check runs again.
state_inputs=600
# The reference input of each target's state check: a seed that reaches
# much of the state that its reader changes.
declare -A reference=(
  [fuzz_model_file]="$work/seeds/fuzz_model_file/examples-latentclass.mod"
  [fuzz_parameters_file]="$top/fuzz/corpus/fuzz_parameters_file/every-kind.par"
  [fuzz_data_file]="$work/seeds/fuzz_data_file/examples-logit.dat"
  [fuzz_load]="$work/seeds/fuzz_load/examples-panel.mod")
for target in fuzz_model_file fuzz_parameters_file fuzz_data_file fuzz_load; do
  corpus="$work/corpus/$target"
  mkdir -p "$corpus"
  echo "== $target: ${runs[$target]} inputs"
  "$build/fuzz/$target" -seed=1 -runs="${runs[$target]}" -max_total_time=30 \
    -timeout=1 -rss_limit_mb=2048 -max_len=16384 \
    -dict="$top/fuzz/dict/$target.dict" \
    -artifact_prefix="$artefacts/$target-" -print_final_stats=1 \
    "$corpus" "$work/seeds/$target" "$top/fuzz/corpus/$target" \
    2> "$work/$target.log" || { tail -n 60 "$work/$target.log"; exit 1; }
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec)|DONE' \
    "$work/$target.log" | tail -n 3
  # The state check: the reference runs first in a fresh process, then
  # again after each seed and after $state_inputs of the inputs that the
  # run found;
  # the input after which it differs is the last one named in the log.
  echo "== $target: state check"
  mapfile -t inputs < <(find "$work/seeds/$target" "$top/fuzz/corpus/$target" -type f;
                        find "$corpus" -type f | sort | head -n "$state_inputs")
  KESTRUM_FUZZ_STATE_CHECK=1 "$build/fuzz/$target" -timeout=3 \
    -rss_limit_mb=2048 "${reference[$target]}" "${inputs[@]}" \
    > "$work/$target-state.log" 2>&1 || {
      tail -n 60 "$work/$target-state.log"
      last=$(grep '^Running: ' "$work/$target-state.log" | tail -n 1 | cut -d' ' -f2-)
      [ -n "$last" ] && cp "$last" "$artefacts/$target-state-$(basename "$last")"
      exit 1; }
done
echo "Fuzz targets: no fault"
