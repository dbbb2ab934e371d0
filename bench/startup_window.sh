#!/usr/bin/env bash
# Time from process start to the first viewable window, and resident memory after 3 s
# idle, for zarn_x_app and for an empty Qt Widgets window built the same way.
#   bench/startup_window.sh [--build <tree>] [--program <path>] [--lang <code>] [runs]
#     --build     the build tree whose program is measured (default build/default;
#                 build/release for the package's build)
#     --program   a program elsewhere, such as one unpacked from the package
#     --lang      the device language the program starts in (default en), with a
#                 fresh home so no stored choice overrides it
#     runs        default 5; needs Xvfb and xdotool
# The empty window comes from the tree's bench/ when it has one, else build/default's.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=build/default
bin=""
lang=en
while [ $# -gt 0 ]; do
  case "$1" in
    --build) tree="$2"; shift 2 ;;
    --program) bin="$2"; shift 2 ;;
    --lang) lang="$2"; shift 2 ;;
    *) break ;;
  esac
done
runs="${1:-5}"
[ -n "$bin" ] || bin="$tree/bin/zarn_x_app"
ref="$tree/bench/zarn_empty_window"
[ -x "$ref" ] || ref=build/default/bench/zarn_empty_window
[ -x "$bin" ] || cmake --build "$tree" --target zarn_x_app >/dev/null
[ -x "$ref" ] || cmake --build build/default --target zarn_empty_window >/dev/null

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" --build "$tree" --program "$bin" --lang "$lang" "$runs"
fi

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" LANGUAGE="$lang" LANG="$lang.UTF-8" LC_ALL=""

# measure <title> <program> [args...] → "<ms to window> <rss kB after 3 s>"
measure() {
  local title="$1"; shift
  local t0 t1 pid win=""
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 1 4000); do   # at most ~20 s
    win="$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n1 || true)"
    [ -n "$win" ] && break
    sleep 0.005
  done
  t1=$(date +%s%N)
  if [ -z "$win" ]; then kill "$pid" 2>/dev/null || true; echo "no window for $title" >&2; return 1; fi
  sleep 3
  local rss
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$(( (t1 - t0) / 1000000 )) $rss"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2)}'; }

# One warm-up each so both start from a warm file cache.
measure zarn_x_app "$bin" >/dev/null
measure empty_window "$ref" >/dev/null

app_ms=(); app_rss=(); ref_ms=(); ref_rss=()
for _ in $(seq 1 "$runs"); do
  read -r ms rss < <(measure zarn_x_app "$bin"); app_ms+=("$ms"); app_rss+=("$rss")
  read -r ms rss < <(measure empty_window "$ref"); ref_ms+=("$ms"); ref_rss+=("$rss")
done

am=$(printf '%s\n' "${app_ms[@]}" | median); ar=$(printf '%s\n' "${app_rss[@]}" | median)
rm_=$(printf '%s\n' "${ref_ms[@]}" | median); rr=$(printf '%s\n' "${ref_rss[@]}" | median)
echo "program: $bin; language: $lang; runs: $runs (medians; window polling resolution ~5 ms)"
echo "zarn_x_app    first window ${am} ms   idle RSS $((ar / 1024)) MB (${ar} kB)"
echo "empty_window  first window ${rm_} ms   idle RSS $((rr / 1024)) MB (${rr} kB)"
awk -v a="$am" -v r="$rm_" 'BEGIN { if (r > 0) printf "first-window ratio %.2f (target <= 1.50)\n", a / r }'
# 50 MB read either way: 50 MiB is 51,200 kB, 50 million bytes 48,828 kB; the stricter holds.
awk -v a="$ar" 'BEGIN { printf "idle RSS target < 50 MB (48,828 kB): %s\n", (a < 48828) ? "met" : "NOT met" }'
