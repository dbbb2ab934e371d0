#!/usr/bin/env bash
# Fails when a RUNPATH or RPATH of the given ELF files has an empty entry (a leading,
# doubled or trailing colon): the loader reads it as the working folder, so a library
# planted there would be loaded in place of the system's.
#   scripts/lib/runpath-check.sh <elf file>...
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 <elf file>..." >&2; exit 2; }
bad=0
for f in "$@"; do
  [ -f "$f" ] || { echo "$f: no such file" >&2; exit 2; }
  while IFS= read -r path; do
    IFS=: read -r -a entries <<<"$path:x" # the sentinel keeps a trailing empty entry
    for entry in "${entries[@]:0:${#entries[@]}-1}"; do
      if [ -z "$entry" ]; then
        echo "$f: the search path [$path] searches the working folder" >&2
        bad=1
        break
      fi
    done
  done < <(readelf -d "$f" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p')
done
exit "$bad"
