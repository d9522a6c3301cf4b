#!/bin/sh
# End-to-end: typed faster than the program reads, nothing is lost, in a real terminal (tmux, 80 x 25,
# UTF-8). A burst of 500 keys (a letter and Backspace, 250 times) and then a street go into the form
# at once; a paste of 10,000 characters goes into the notes as tmux pastes it, marked as a paste
# (bracketed paste): its line breaks, tab and Esc are typed as text, not as keys, so the form stays
# open, and the notes keep the paste's first 24 characters and, typed over at the last place, its
# last one. The card stored holds exactly that.
# Usage: typing_e2e.sh path/to/kestrova
set -eu
. "$(dirname "$0")/tmux_harness.sh"
bin=$(absolute "$1")
db="$work/LAST.dat"

tm -f /dev/null new-session -d -s e2e -x 80 -y 25 -c "$work" "env TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 sh"
tm send-keys -t e2e "clear; cd '$work' && '$bin'; echo EXIT=\$?" Enter
wait_for e2e "Adding a new record"
tm send-keys -t e2e -l "Swift"
tm send-keys -t e2e Down Down
burst=""
i=0
while [ $i -lt 250 ]; do
  burst="$burst x BSpace"
  i=$((i + 1))
done
# shellcheck disable=SC2086
tm send-keys -t e2e $burst
tm send-keys -t e2e -l "9 Elm St"
tm send-keys -t e2e Down Down Down Down Down Down Down
wait_for e2e "Street: 9 Elm St"

# The paste: two short lines with a tab and an Esc in them, then filler to 10,000 characters, ending in Z.
head=$(printf 'Line one\nLine\ttwo\033!')
filler=$(head -c 9980 /dev/zero | tr '\0' 'x')
text="$head${filler}Z"
[ ${#text} -eq 10000 ] || fail "the paste is ${#text} characters long"
tm set-buffer -b paste -- "$text"
tm paste-buffer -p -b paste -t e2e
wait_for e2e "Notes: Line one Line two!xxxxxxZ"
screen_text e2e | grep -q "Adding a new record" || fail "the pasted Esc or line break acted as a key"
tm send-keys -t e2e F2
wait_for e2e "Cancel" absent
tm send-keys -t e2e Escape
wait_for e2e "EXIT=0"

stored=$(sqlite3 "$db" "SELECT STREET || '|' || NOTES FROM cards WHERE LAST LIKE 'Swift%'")
[ "$stored" = "9 Elm St|Line one Line two!xxxxxxZ" ] || fail "the card holds '$stored'"
echo "typing end-to-end: ok"
