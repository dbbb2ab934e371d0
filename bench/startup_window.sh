#!/usr/bin/env bash
# Time from process start to the first viewable window, and resident memory after 3 s
# idle, for zarn_x_app in several device languages and for an empty Qt Widgets window
# built the same way, measured in one run side by side.
#   bench/startup_window.sh [--build <tree>] [--program <path>] [--langs "<codes>"] [runs]
#     --build     the build tree whose program is measured (default build/default;
#                 build/release for the package's build)
#     --program   a program elsewhere, such as one unpacked from the package
#     --langs     the device languages the program starts in (default "en de ar ja"),
#                 each with a fresh home so no stored choice overrides it; --lang <code>
#                 measures one
#     runs        default 7; needs Xvfb
# Each round measures the empty window and every language once, in turn, so a change of
# the machine's load falls on all of them alike; the figures are medians over the rounds,
# and the load average is printed before and after. The last column is the middle half
# of each round's own ratio: where it is wide, more rounds are needed for a verdict. The
# targets hold for English and German; the other languages are shown beside them.
# The empty window and the timer (bench/window_timer.cpp, which starts a program and
# reports when its window is mapped) come from the tree's bench/ when it has one, else
# build/default's.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=build/default
bin=""
langs="en de ar ja"
while [ $# -gt 0 ]; do
  case "$1" in
    --build) tree="$2"; shift 2 ;;
    --program) bin="$2"; shift 2 ;;
    --langs) langs="$2"; shift 2 ;;
    --lang) langs="$2"; shift 2 ;;
    *) break ;;
  esac
done
runs="${1:-7}"
case "$runs" in ''|*[!0-9]*) echo "runs must be a number: $runs" >&2; exit 2 ;; esac
[ "$runs" -ge 1 ] || { echo "runs must be at least 1" >&2; exit 2; }
for l in $langs; do
  case "$l" in *[!A-Za-z0-9_-]*) echo "not a language code: $l" >&2; exit 2 ;; esac
done
[ -n "$bin" ] || bin="$tree/bin/zarn_x_app"
ref="$tree/bench/zarn_empty_window"
[ -x "$ref" ] || ref=build/default/bench/zarn_empty_window
timer="$tree/bench/zarn_window_timer"
[ -x "$timer" ] || timer=build/default/bench/zarn_window_timer
[ -x "$bin" ] || cmake --build "$tree" --target zarn_x_app >/dev/null
[ -x "$ref" ] || cmake --build build/default --target zarn_empty_window >/dev/null
[ -x "$timer" ] || cmake --build build/default --target zarn_window_timer >/dev/null

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" bash "$0" --build "$tree" --program "$bin" --langs "$langs" "$runs"
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# measure <language> <title> <program> → "<ms to window> <rss kB after 3 s>"
# The timer listens for the window's map, so the figure carries no polling delay.
measure() {
  local lang="$1" title="$2"; shift 2
  local out ms pid home
  home="$(mktemp -d "$scratch/home.XXXXXX")"
  if ! out="$(HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
      LANGUAGE="$lang" LANG="$lang.UTF-8" LC_ALL="" "$timer" "$title" 20000 "$@")"; then
    echo "no window for $title ($lang)" >&2
    return 1
  fi
  read -r ms pid <<<"$out"
  sleep 3
  local rss
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  kill "$pid" 2>/dev/null || true
  # Not our child (the timer started it): wait until it has let go of its home.
  for _ in $(seq 1 500); do
    [ "$(awk '/^State:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo Z)" = Z ] && break
    sleep 0.01
  done
  rm -rf "$home"
  echo "$ms $rss"
}

# median [decimals]: of the numbers on standard input
median() { sort -n | awk -v d="${1:-0}" '{a[NR]=$1} END {printf "%.*f\n", d, (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
loadavg() { cut -d' ' -f1-3 /proc/loadavg; }

names=(empty $langs)
# One warm-up each so all start from a warm file cache.
measure en empty_window "$ref" >/dev/null
for l in $langs; do measure "$l" zarn_x_app "$bin" >/dev/null; done

load_before=$(loadavg)
for _ in $(seq 1 "$runs"); do
  for n in "${names[@]}"; do
    if [ "$n" = empty ]; then
      read -r ms rss < <(measure en empty_window "$ref")
    else
      read -r ms rss < <(measure "$n" zarn_x_app "$bin")
    fi
    echo "$ms" >>"$scratch/$n.ms"
    echo "$rss" >>"$scratch/$n.rss"
  done
done
load_after=$(loadavg)

ref_ms=$(median 1 <"$scratch/empty.ms"); ref_rss=$(median <"$scratch/empty.rss")
# 44 MB read either way: 44 MiB is 45,056 kB, 44 million bytes 42,969 kB; the stricter holds.
rss_target=42969
echo "program: $bin; runs: $runs (medians; time to the window's map)"
echo "load average before: $load_before; after: $load_after"
printf '%-14s %9s %7s %14s %12s %16s\n' "" "window ms" "ratio" "idle RSS kB" "above empty" "rounds' ratios"
printf '%-14s %9.1f %7s %14d %12s %16s\n' "empty_window" "$ref_ms" "1.00" "$ref_rss" "-" "-"
verdict=met
checked=0
for l in $langs; do
  ms=$(median 1 <"$scratch/$l.ms"); rss=$(median <"$scratch/$l.rss")
  ratio=$(awk -v a="$ms" -v r="$ref_ms" 'BEGIN { printf "%.2f", (r > 0) ? a / r : 0 }')
  # The middle half of the ratios within each round: how far one run's figure strays.
  spread=$(paste "$scratch/empty.ms" "$scratch/$l.ms" | awk '$1 > 0 {print $2 / $1}' | sort -n |
    awk '{a[NR]=$1} END {if (NR) printf "%.2f-%.2f", a[int((NR + 3) / 4)], a[int((3 * NR + 3) / 4)]}')
  printf '%-14s %9.1f %7s %14d %12d %16s\n' "zarn_x_app $l" "$ms" "$ratio" "$rss" "$((rss - ref_rss))" "$spread"
  case "$l" in
    en|de)
      checked=1
      awk -v r="$ratio" 'BEGIN { exit !(r <= 1.25) }' || verdict="NOT met"
      [ "$rss" -le "$rss_target" ] || verdict="NOT met"
      ;;
  esac
done
[ "$checked" = 1 ] && echo "targets for en and de (first window <= 1.25x the empty window, idle RSS <= 44 MB = 42,969 kB): $verdict" || true
