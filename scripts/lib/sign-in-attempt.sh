#!/usr/bin/env bash
# xdotool steps on the program's 1280×720 window, welcome screen first: opens the
# sign-in form and signs in with an account the devnet does not know, so the program
# asks the devnet and shows its answer. Each step waits (bounded) for what it needs:
# the form for the window's picture to change and hold still, the answer for the
# devnet's log (ZARN_DEVNET_LOG) to say it served a request more.
#   sign-in-attempt.sh <window id>
set -euo pipefail
win="$1"
log="${ZARN_DEVNET_LOG:?ZARN_DEVNET_LOG names the devnet log}"
picture() { import -window "$win" rgb:- 2>/dev/null | md5sum; }
# Until the picture differs from $1 and two readings 0.1 s apart agree (at most 10 s).
changed_and_still() {
  local last="" now
  for _ in $(seq 1 100); do
    now="$(picture)"
    [ "$now" != "$1" ] && [ "$now" = "$last" ] && return 0
    last="$now"
    sleep 0.1
  done
  echo "sign-in-attempt: $2 did not come within 10 s" >&2
  return 1
}
served() { grep -c '^zarn_devnet: served ' "$log" || true; }
# The welcome screen's "Sign in" is its first bright cyan button: the middle of the
# first run of at least 30 such rows down the column x=420 (beside the logo and the
# button's text); read to the end, so that import never writes into a closed pipe.
button_y() {
  import -window "$win" -crop 1x720+420+0 -depth 8 txt:- 2>/dev/null | awk -F'[(),: ]+' '
    BEGIN { start = -1 }
    NR > 1 && !found { if ($4 > 170 && $5 > 190 && $3 < 170) { if (start < 0) start = $2; last = $2 }
                       else if (start >= 0) { if (last - start >= 30) { print int((start + last) / 2); found = 1 } start = -1 } }'
}
before="$(picture)"
y="$(button_y)"
[ -n "$y" ] || { echo "sign-in-attempt: no button on the welcome screen" >&2; exit 1; }
xdotool mousemove --window "$win" 640 "$y" click 1   # "Sign in" on the welcome screen
changed_and_still "$before" "the sign-in form"
xdotool mousemove --window "$win" 640 414 click 1   # the user name field
xdotool type --delay 10 checkpackage
xdotool key Tab
xdotool type --delay 10 'Check-package-1'
requests="$(served)"
xdotool key Return
for _ in $(seq 1 200); do   # at most 20 s
  [ "$(served)" -gt "$requests" ] && break
  sleep 0.1
done
[ "$(served)" -gt "$requests" ] || { echo "sign-in-attempt: the devnet served no request within 20 s of the sign-in" >&2; exit 1; }
# The answer is painted once the window holds still.
last=""
for _ in $(seq 1 50); do
  sleep 0.2
  now="$(picture)"
  [ "$now" = "$last" ] && break
  last="$now"
done
