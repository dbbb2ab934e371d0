# Sourced by .ci/run: ci_step <name> <command...> runs one step of CI with its whole
# output in $ZARN_CI_LOGS/<name>.log (default build/ci-logs) and says how long it took;
# a step that fails is named with its exit code and the tail of its log, and ends the
# run with that code. The logs of every step stay for reading afterwards.
ci_step() {
  local name="$1"; shift
  local logs="${ZARN_CI_LOGS:-build/ci-logs}"
  local log="$logs/$name.log" start=$SECONDS code=0
  mkdir -p "$logs"
  echo "== $name: $*"
  "$@" >"$log" 2>&1 </dev/null || code=$?
  if [ "$code" != 0 ]; then
    echo "== $name FAILED (exit $code) after $((SECONDS - start)) s; the last ${ZARN_CI_TAIL:-80} lines of $log:" >&2
    tail -n "${ZARN_CI_TAIL:-80}" "$log" >&2
    echo "== $name FAILED (exit $code); the whole log: $log" >&2
    exit "$code"
  fi
  echo "== $name passed in $((SECONDS - start)) s ($log)"
}
