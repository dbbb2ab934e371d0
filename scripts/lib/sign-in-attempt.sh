#!/usr/bin/env bash
# xdotool steps on the program's 1280×720 window, welcome screen first: opens the
# sign-in form and signs in with an account the devnet does not know, so the program
# asks the devnet and shows its answer.
#   sign-in-attempt.sh <window id>
set -euo pipefail
win="$1"
xdotool mousemove --window "$win" 640 448 click 1   # "Sign in" on the welcome screen
sleep 1
xdotool mousemove --window "$win" 640 414 click 1   # the user name field
xdotool type --delay 10 checkpackage
xdotool key Tab
xdotool type --delay 10 'Check-package-1'
xdotool key Return
sleep 2
