#!/usr/bin/env bash
# Writes the seed corpus of the fuzz targets that comes from the files of
# this repository into the folder given (one subfolder per target): the
# examples' model and parameters files, the test data's model and
# parameters files, the first rows of their data files, and for fuzz_load
# each example model with the first rows of its data. fuzz/corpus/ holds
# the other seeds (the shared cases, small hand-made inputs and the inputs
# of faults found); a run reads both. Called by .ci/run and by the long
# runs of docs/fuzzing.md.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
out="$1"
rows=25
mkdir -p "$out"/fuzz_model_file "$out"/fuzz_parameters_file \
         "$out"/fuzz_data_file "$out"/fuzz_load
seed_name() { # path below the top, with its folders joined by "-"
  local rel="${1#"$top"/}"
  echo "${rel//\//-}"
}
while IFS= read -r -d '' f; do
  cp "$f" "$out/fuzz_model_file/$(seed_name "$f")"
done < <(find "$top/examples" "$top/tests/data" -name '*.mod' -size -20k -print0)
while IFS= read -r -d '' f; do
  cp "$f" "$out/fuzz_parameters_file/$(seed_name "$f")"
done < <(find "$top/examples" "$top/tests/data" -name '*.par' -print0)
while IFS= read -r -d '' f; do
  head -n "$rows" "$f" > "$out/fuzz_data_file/$(seed_name "$f")"
done < <(find "$top/examples" "$top/tests/data" -name '*.dat' -print0)
# A model and its data: the examples share their stem; the guide's models
# run on classes.dat or rating.dat, each named in the model's comments.
for model in "$top"/examples/*.mod "$top"/tests/data/guide/*.mod; do
  data="${model%.mod}.dat"
  if [ ! -f "$data" ]; then
    named=$(grep -o '[A-Za-z0-9_]*\.dat' "$model" | head -n 1 || true)
    for dir in "$(dirname "$model")" "$top/examples"; do
      if [ -n "$named" ] && [ -f "$dir/$named" ]; then data="$dir/$named"; break; fi
    done
  fi
  [ -f "$data" ] || continue
  { cat "$model"; printf '\n=== data ===\n'; head -n "$rows" "$data"; } \
    > "$out/fuzz_load/$(seed_name "$model")"
done
