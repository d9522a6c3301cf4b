#!/bin/sh
# End-to-end: a new user in a real terminal (tmux, 80 x 25, UTF-8). On a new file the form opens by
# itself; three cards are added (one with accented names typed in UTF-8), one is changed, one is
# deleted, the program is left and started again: exactly the expected cards are there, the accented
# names come back identical, and the data file (read with sqlite3) holds them in UTF-8.
# Usage: form_e2e.sh path/to/kestrova
set -eu
. "$(dirname "$0")/tmux_harness.sh"
bin=$(absolute "$1")
db="$work/LAST.dat"
q() { sqlite3 "$db" "$1"; }

tm -f /dev/null new-session -d -s e2e -x 80 -y 25 -c "$work" "env TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 sh"
start() {
  tm send-keys -t e2e "clear; cd '$work' && '$bin'; echo EXIT=\$?" Enter
  wait_for e2e "Find:"
}
start
wait_for e2e "Adding a new record"
tm send-keys -t e2e -l "Émile"
tm send-keys -t e2e Tab
tm send-keys -t e2e -l "Zoë"
wait_for e2e "First: Zoë"
tm send-keys -t e2e F2
wait_for e2e "Cancel" absent
for name in Brown Clark; do
  tm send-keys -t e2e IC
  wait_for e2e "Adding a new record"
  tm send-keys -t e2e -l "$name"
  tm send-keys -t e2e F2
  wait_for e2e "Cancel" absent
done
# Clark is highlighted: change its city and state.
tm send-keys -t e2e Enter
wait_for e2e "Editing an existing record"
tm send-keys -t e2e Down Down Down
tm send-keys -t e2e -l "Paris"
tm send-keys -t e2e Tab
tm send-keys -t e2e -l "FR"
tm send-keys -t e2e F2
wait_for e2e "Cancel" absent
wait_for e2e "City: Paris"
# Brown, above it: delete.
tm send-keys -t e2e Up
wait_for e2e "Last: Brown"
tm send-keys -t e2e DC
wait_for e2e "Press ENTER to DELETE"
tm send-keys -t e2e Enter
wait_for e2e "Press ENTER to DELETE" absent
tm send-keys -t e2e Escape
wait_for e2e "EXIT=0"

[ "$(q "SELECT group_concat(LAST || '/' || FIRST || '/' || CITY || '/' || STATE, ' ') FROM (SELECT * FROM cards ORDER BY recno)")" = \
  "Émile/Zoë// Clark//Paris/FR" ] || fail "file holds: $(q "SELECT LAST, FIRST, CITY, STATE FROM cards")"

start
wait_for e2e "Last: Clark"
tm send-keys -t e2e Down
wait_for e2e "Last: Émile"
wait_for e2e "First: Zoë"
screen_text e2e | grep -q "Brown" && fail "the deleted card is back"
tm send-keys -t e2e Escape
wait_for e2e "EXIT=0"
echo "form end-to-end: ok"
