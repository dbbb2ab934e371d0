#!/usr/bin/env bash
# Checks that a manual page and a program's --help name the same options: every option
# the help names is in the page, and the page names none the help lacks.
#   help-in-man.sh <page.1 or page.1.gz> <command that prints the help...>
# An option is a word that begins with one or two hyphens and a letter, with a value
# after "=" when it has one (--initial-tab=exchange); in the page, roff's \- counts as
# a hyphen.
set -euo pipefail
[ "$#" -ge 2 ] || { echo "usage: help-in-man.sh <page.1[.gz]> <command...>" >&2; exit 2; }
page="$1"; shift
options() { grep -oP '(?<![A-Za-z0-9_-])--?[A-Za-z][A-Za-z0-9-]*(=[A-Za-z0-9-]+)?' | sort -u; }
help="$("$@")" || { echo "help-in-man.sh: $* failed" >&2; exit 1; }
case "$page" in
  *.gz) text="$(zcat -- "$page")" ;;
  *) text="$(cat -- "$page")" ;;
esac
# roff: drop comments and font changes, read \- as a hyphen.
text="$(grep -v '^\.\\"' <<<"$text" | sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g')"
from_help="$(options <<<"$help")"
from_page="$(options <<<"$text")"
[ -n "$from_help" ] || { echo "help-in-man.sh: $* names no option" >&2; exit 1; }
missing="$(comm -23 <(printf '%s\n' "$from_help") <(printf '%s\n' "$from_page"))"
extra="$(comm -13 <(printf '%s\n' "$from_help") <(printf '%s\n' "$from_page"))"
status=0
[ -z "$missing" ] || { echo "help-in-man.sh: $(basename "$page") lacks what --help names: $(tr '\n' ' ' <<<"$missing")" >&2; status=1; }
[ -z "$extra" ] || { echo "help-in-man.sh: $(basename "$page") names what --help does not: $(tr '\n' ' ' <<<"$extra")" >&2; status=1; }
exit "$status"
