#!/usr/bin/env bash
# Checks that every header outside include/ (src/ and apps/) is a private
# header beside its sources, named by its file name in its folder's
# README.md or in docs/architecture.md, so that a reader finds what it
# holds; and that a source of its own folder includes it.
#
# Usage: check_private_headers.sh [SOURCE_ROOT]   (default: the project's root)
# Prints each header that breaks the rule; exits 1 if there is one.
set -u
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
[ -f "$root/docs/architecture.md" ] || { echo "no $root/docs/architecture.md" >&2; exit 2; }
faults=0
while IFS= read -r header; do
  dir=$(dirname "$header")
  name=$(basename "$header")
  if ! grep -qF "$name" "$dir/README.md" 2>/dev/null &&
     ! grep -qF "$name" "$root/docs/architecture.md"; then
    echo "${header#$root/}: named neither in ${dir#$root/}/README.md nor in docs/architecture.md"
    faults=$((faults + 1))
  fi
  if ! grep -lqE "^[[:space:]]*#[[:space:]]*include[[:space:]]+\"$name\"" \
       "$dir"/*.cpp 2>/dev/null; then
    echo "${header#$root/}: no source of its folder includes it"
    faults=$((faults + 1))
  fi
done < <(find "$root/src" "$root/apps" -name '*.h' | sort)
if [ "$faults" -gt 0 ]; then
  echo "$faults faults of the headers outside include/"
  exit 1
fi
echo "Every header outside include/ is a private one beside its sources, and named"
