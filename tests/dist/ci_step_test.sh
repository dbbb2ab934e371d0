#!/usr/bin/env bash
# ci_step: a failing step is named with its exit code and its log's tail, and ends the
# run with that code; a passing one keeps its log and says nothing of its output.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
export ZARN_CI_LOGS="$tmp/logs" ZARN_CI_TAIL=5
. "$here/../../scripts/lib/ci-step.sh"
out="$(ci_step quiet bash -c 'echo hidden-line' 2>&1)"
grep -q '^== quiet passed in ' <<<"$out" || { echo "no pass line: $out"; exit 1; }
! grep -qx hidden-line <<<"$out" || { echo "a passing step printed its output"; exit 1; }
grep -qx hidden-line "$tmp/logs/quiet.log" || { echo "a passing step kept no log"; exit 1; }
set +e
out="$( (ci_step broken bash -c 'seq 1 100; echo last-words; exit 7'; echo "went on") 2>&1)"
code=$?
set -e
[ "$code" = 7 ] || { echo "the run ended with $code, not the step's 7"; exit 1; }
! grep -q 'went on' <<<"$out" || { echo "the run went on after a failing step"; exit 1; }
grep -q '^== broken FAILED (exit 7)' <<<"$out" || { echo "the failing step is not named: $out"; exit 1; }
grep -qx last-words <<<"$out" || { echo "the tail of the log is not shown: $out"; exit 1; }
! grep -qx 50 <<<"$out" || { echo "more than the tail is shown"; exit 1; }
grep -qx 1 "$tmp/logs/broken.log" || { echo "the failing step's log is not whole"; exit 1; }
echo "ci_step names a failing step and shows its tail"
