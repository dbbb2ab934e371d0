#!/usr/bin/env bash
# Inside an X session: runs a program, waits (bounded) until a window with the exact
# title is viewable, lets it paint, saves it as a PNG and ends the program.
#   capture-window.sh <title> <out.png> <program> [arguments...]
set -euo pipefail
title="$1"; out="$2"; shift 2
"$@" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
win=""
for _ in $(seq 1 400); do   # at most 20 s
  win="$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n1 || true)"
  [ -n "$win" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "program ended before its window appeared" >&2; exit 1; }
  sleep 0.05
done
[ -n "$win" ] || { echo "no window titled ${title}" >&2; exit 1; }
sleep 0.5
import -window "$win" "$out"
echo "$out"
