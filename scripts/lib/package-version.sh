#!/usr/bin/env bash
# Prints what the package's version adds for the commit it is built from, so that
# every commit on main builds a higher version: "git<commits>.<day>" (the number of
# commits up to it and its commit day, UTC), and, after a tab, the commit itself
# ("<hash>", with "+changes" when the tree differs from it).
#   scripts/lib/package-version.sh [repository folder]   (default: the working folder)
set -euo pipefail
cd "${1:-.}"
# A shallow clone counts only the commits it holds: the version would go back.
[ "$(git rev-parse --is-shallow-repository)" = false ] \
  || { echo "package-version.sh: a shallow clone; the version needs the whole history (git fetch --unshallow)" >&2; exit 1; }
count="$(git rev-list --count HEAD)"
day="$(TZ=UTC git show -s --format=%cd --date=format-local:%Y%m%d HEAD)"
commit="$(git rev-parse HEAD)"
git diff --quiet HEAD -- 2>/dev/null || commit="$commit+changes"
printf 'git%s.%s\t%s\n' "$count" "$day" "$commit"
