#!/bin/sh
# End-to-end: the address file of one's choice. -f/--file and KESTROVA_FILE name it for every command
# and the full screen, -f before the variable, nothing is made in the current directory, and every
# message names the file actually used; without either, ./LAST.dat as ever.
# Usage: file_choice_e2e.sh path/to/kestrova
set -eu
. "$(dirname "$0")/tmux_harness.sh"
bin=$(absolute "$1")

mkdir "$work/here" "$work/cards"
cd "$work/here"
printf 'LAST,FIRST\r\nMine,Anna\r\n' >"$work/mine.csv"
printf 'LAST,FIRST\r\nOther,Otto\r\n' >"$work/other.csv"

"$bin" -f "$work/cards/mine.dat" import "$work/mine.csv" >/dev/null
KESTROVA_FILE="$work/cards/other.dat" "$bin" import "$work/other.csv" >/dev/null
[ -z "$(ls)" ] || fail "files made in the current directory: $(ls)"
[ -f "$work/cards/mine.dat" ] && [ -f "$work/cards/other.dat" ] || fail "the named files were not made"

# Every command on the file named; -f wins over the variable.
KESTROVA_FILE="$work/cards/other.dat" "$bin" --file "$work/cards/mine.dat" find anna | grep -q Mine ||
  fail "find did not read the file -f names"
KESTROVA_FILE="$work/cards/other.dat" "$bin" find otto | grep -q Other || fail "find did not read KESTROVA_FILE"
KESTROVA_FILE="$work/cards/other.dat" "$bin" export csv | grep -q '^Other,Otto' || fail "export did not read KESTROVA_FILE"
"$bin" --file="$work/cards/mine.dat" export vcard | grep -q '^FN:Anna Mine' || fail "export did not read --file="
# An empty variable is one not set: ./LAST.dat, which an import makes.
KESTROVA_FILE= "$bin" import "$work/mine.csv" >/dev/null
[ "$(ls)" = LAST.dat ] || fail "without a file named, the import did not make ./LAST.dat: $(ls)"

# Messages name the file used.
if "$bin" -f "$work/nowhere/x.dat" find x 2>"$work/err"; then fail "find in a missing directory succeeded"; fi
grep -qF "$work/nowhere/x.dat: PATH NOT FOUND" "$work/err" || fail "the message does not name the file: $(cat "$work/err")"
if "$bin" -f "" find x 2>"$work/err"; then fail "an empty -f was taken"; fi
grep -q "needs a FILE" "$work/err" || fail "an empty -f: $(cat "$work/err")"

# The full screen, on the file the variable names; and its stop names a file that cannot be made.
tm -f /dev/null new-session -d -s e2e -x 100 -y 30 -c "$work/here" "env TERM=tmux-256color sh"
tm send-keys -t e2e "KESTROVA_FILE='$work/cards/other.dat' '$bin'; echo EXIT=\$?" Enter
wait_for e2e "Other"
tm send-keys -t e2e Escape
wait_for e2e "EXIT=0"
tm send-keys -t e2e "clear; '$bin' -f '$work/nowhere/x.dat'; echo EXIT=\$?" Enter
wait_for e2e "PATH NOT FOUND"
wait_for e2e "nowhere/x.dat"
tm send-keys -t e2e Escape
wait_for e2e "EXIT=1"
echo "file choice end-to-end: ok"
