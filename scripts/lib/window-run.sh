#!/usr/bin/env bash
# Inside an X session: runs a program, waits (bounded) until a window with the exact
# title is viewable, lets it settle and saves it as a PNG, with its class and icon as
# xprop reads them in <out>.xprop; with --actions, runs that script with the window's
# id (xdotool steps) and saves a second picture; then asks the window to close as a
# window manager's close button does and waits (bounded) for the program to end.
# Exits with the program's exit code (also when it ended before its window came; 1 if
# that code was 0); 124 when no window came within the time or the program did not end.
#   window-run.sh <title> <out.png> <settle seconds> [--actions <script> <after.png>] <program> [arguments...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
title="$1"; out="$2"; settle="$3"; shift 3
actions=""; after=""
if [ "${1:-}" = "--actions" ]; then
  actions="$2"; after="$3"; shift 3
fi
"$@" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
win=""
for _ in $(seq 1 600); do   # at most 30 s
  win="$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | sed -n 1p || true)"
  [ -n "$win" ] && break
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid" && code=0 || code=$?
    echo "window-run: the program ended (exit $code) before its window appeared" >&2
    [ "$code" != 0 ] || code=1
    exit "$code"
  fi
  sleep 0.05
done
[ -n "$win" ] || { echo "window-run: no window titled ${title} within 30 s" >&2; exit 124; }
sleep "$settle"
import -window "$win" "$out"
# What the desktop reads off the window: its class (the desktop entry's
# StartupWMClass) and whether it carries an icon.
{ xprop -id "$win" -notype WM_CLASS; xprop -id "$win" -notype _NET_WM_ICON | sed -n 1p | cut -c1-60; } >"${out%.png}.xprop" 2>&1 || true
if [ -n "$actions" ]; then
  bash "$actions" "$win"
  import -window "$win" "$after"
fi
python3 "$here/close-window.py" "$win"
for _ in $(seq 1 400); do   # at most 20 s
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
if kill -0 "$pid" 2>/dev/null; then
  echo "window-run: the program did not end within 20 s of the close request" >&2
  exit 124
fi
trap - EXIT
wait "$pid" && exit 0 || exit $?
