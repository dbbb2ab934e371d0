#!/usr/bin/env bash
# Two commits in a row build two versions, the later one higher as dpkg compares them,
# and each names its commit; a tree with changes says so.
set -euo pipefail
tool="$(cd "$(dirname "$0")/../.." && pwd)/scripts/lib/package-version.sh"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
git init -q "$tmp/repo"
cd "$tmp/repo"
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t.invalid GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t.invalid
base="0.9.114+297"
versions=()
for n in 1 2 3; do
  echo "$n" >file && git add file
  # The same day for all: the count alone must order them.
  GIT_COMMITTER_DATE="2026-12-25T10:00:00Z" git commit -q -m "change $n"
  IFS=$'\t' read -r id commit < <(bash "$tool")
  [ "$commit" = "$(git rev-parse HEAD)" ] || { echo "commit $n named as $commit"; exit 1; }
  versions+=("$base+$id")
done
[ "${versions[0]}" = "$base+git1.20261225" ] || { echo "first version ${versions[0]}"; exit 1; }
dpkg --compare-versions "$base" lt "${versions[0]}" || { echo "${versions[0]} is not above $base"; exit 1; }
for i in 1 2; do
  dpkg --compare-versions "${versions[i-1]}" lt "${versions[i]}" || { echo "${versions[i]} is not above ${versions[i-1]}"; exit 1; }
done
echo 4 >file
IFS=$'\t' read -r id commit < <(bash "$tool")
[ "$commit" = "$(git rev-parse HEAD)+changes" ] || { echo "changes not said: $commit"; exit 1; }
echo "versions rise with every commit: ${versions[*]}"
