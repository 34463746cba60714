#!/usr/bin/env bash
# Checks that each room of src/estimation includes only the headers of the
# rooms below it, in the order that src/estimation/README.md lists them
# (its numbered list, the lowest room first): no two rooms include each
# other.
#
# The room of a header: the room that holds it (a private header beside
# its sources), else the room of its class's sources (the .cpp of its name,
# else the .cpp that defines its members, `Name::member(` opening a line); a
# header of include/ without sources in src/estimation (an inline class)
# takes the highest room among the headers it includes, so that a circle
# through it is seen too. Headers outside the rooms (the foundation, the
# specification, linalg) are free to every room. Every file of each room
# is checked, and every header of include/ whose sources lie in a room.
#
# Usage: check_rooms.sh [SOURCE_ROOT]   (default: the project's root)
# Prints each include that goes up a room; exits 1 if there is one.
set -u
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
est="$root/src/estimation"
[ -f "$est/README.md" ] || { echo "no $est/README.md" >&2; exit 2; }

declare -A rank
n=0
while read -r room; do
  n=$((n + 1))
  rank[$room]=$n
done < <(grep -oE '^[0-9]+\. `[a-z]+/`' "$est/README.md" | sed -E 's/^[0-9]+\. `([a-z]+)\/`/\1/')
[ "$n" -gt 0 ] || { echo "no rooms listed in $est/README.md" >&2; exit 2; }
for room in "${!rank[@]}"; do
  [ -d "$est/$room" ] || { echo "room $room of the README has no folder" >&2; exit 2; }
done
for dir in "$est"/*/; do
  room=$(basename "$dir")
  [ -n "${rank[$room]:-}" ] || { echo "folder $room is no room of the README" >&2; exit 2; }
done

includesOf() { grep -oE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^"]+"' "$1" | sed -E 's/.*"([^"]+)"/\1/'; }

# The room of each header, "" outside the rooms; memoised.
declare -A owner visiting
ownerOf() {
  local h=$1 base=${1%.h} room f found="" best="" inc o
  if [ -n "${owner[$h]+set}" ]; then REPLY=${owner[$h]}; return; fi
  for room in "${!rank[@]}"; do
    if [ -f "$est/$room/$h" ] || [ -f "$est/$room/$base.cpp" ]; then found=$room; fi
  done
  if [ -z "$found" ] && [ ! -f "$(find "$root/src" -name "$base.cpp" -print -quit)" ]; then
    # A definition: the line opens with its return type (or the name) and
    # names the member right after the class, its parameters next.
    f=$(grep -lE "^([A-Za-z_][A-Za-z0-9_:<>,]*[ *&]+)*$base::~?[A-Za-z_][A-Za-z0-9_]*(\(\))?\(" \
          "$est"/*/*.cpp 2>/dev/null | head -1)
    [ -n "$f" ] && found=$(basename "$(dirname "$f")")
    if [ -z "$found" ] && [ -f "$root/include/$h" ] && [ -z "${visiting[$h]:-}" ]; then
      visiting[$h]=1
      for inc in $(includesOf "$root/include/$h"); do
        ownerOf "$inc"; o=$REPLY
        if [ -n "$o" ] && { [ -z "$best" ] || [ "${rank[$o]}" -gt "${rank[$best]}" ]; }; then best=$o; fi
      done
      found=$best
    fi
  fi
  owner[$h]=$found
  REPLY=$found
}

faults=0
check() {  # check FILE ROOM
  local file=$1 room=$2 inc o
  for inc in $(includesOf "$file"); do
    ownerOf "$inc"; o=$REPLY
    if [ -n "$o" ] && [ "${rank[$o]}" -gt "${rank[$room]}" ]; then
      echo "${file#$root/} ($room) includes $inc ($o)"
      faults=$((faults + 1))
    fi
  done
}

for file in "$est"/*/*.cpp "$est"/*/*.h; do
  [ -f "$file" ] || continue
  check "$file" "$(basename "$(dirname "$file")")"
done
for file in "$root"/include/*.h; do
  ownerOf "$(basename "$file")"
  [ -n "$REPLY" ] && check "$file" "$REPLY"
done
if [ "$faults" -gt 0 ]; then
  echo "$faults includes go up a room of src/estimation (src/estimation/README.md lists them, the lowest first)"
  exit 1
fi
echo "Each room of src/estimation includes only the rooms below it"
