#!/bin/sh
# End-to-end: two programs in two real terminals (tmux, 80 x 25) change the same card at once.
# Station A opens a card on its form, station B stores a change of it (or deletes it, or another
# tool writes a version with the same checksum), then A stores: A is told "Changed by another
# station" and shows B's version, and A's next store writes; a card B deleted is added again with
# A's change. The data file is read with the sqlite3 tool after each step: nothing is lost.
# Usage: form_stations_e2e.sh path/to/kestrova path/to/kestrova-gen
set -eu
PANES="e2e:a e2e:b"
. "$(dirname "$0")/tmux_harness.sh"
bin=$(absolute "$1")
gen=$(absolute "$2")

(cd "$work" && "$gen" 20 >/dev/null)
db="$work/LAST.dat"
q() { sqlite3 "$db" "$1"; }
first_card() { q "SELECT recno FROM cards ORDER BY LAST_KEY, recno LIMIT 1"; }
cards() { q "SELECT count(*) FROM cards"; }

tm -f /dev/null new-session -d -s e2e -n a -x 80 -y 25 -c "$work" "env TERM=tmux-256color sh"
tm new-window -t e2e -n b -c "$work" "env TERM=tmux-256color sh"
for w in a b; do
  tm send-keys -t "e2e:$w" "clear; cd '$work' && '$bin'; echo EXIT=\$?" Enter
  wait_for "e2e:$w" "Find:"
done

# clear_field PANE: Del to the end of the field the cursor is in (the longest is 25 characters).
clear_field() {
  i=0
  while [ $i -lt 25 ]; do tm send-keys -t "$1" DC; i=$((i + 1)); done
}
# to_field PANE N: from Last, Down N times.
to_field() {
  i=0
  while [ $i -lt "$2" ]; do tm send-keys -t "$1" Down; i=$((i + 1)); done
}
open_form() {
  tm send-keys -t "$1" Enter
  wait_for "$1" "Editing an existing record"
}
store() {
  tm send-keys -t "$1" F2
  wait_for "$1" "Cancel" absent
}

# 1. B changes and stores the card A has open.
card=$(first_card)
open_form e2e:a
to_field e2e:a 3
clear_field e2e:a
tm send-keys -t e2e:a -l "Acity"
wait_for e2e:a "City: Acity"
open_form e2e:b
to_field e2e:b 3
clear_field e2e:b
tm send-keys -t e2e:b -l "Bcity"
store e2e:b
[ "$(q "SELECT CITY FROM cards WHERE recno = $card")" = "Bcity" ] || fail "B's change was not stored"
tm send-keys -t e2e:a F2
wait_for e2e:a "Changed by another station"
wait_for e2e:a "City: Bcity"
[ "$(q "SELECT CITY FROM cards WHERE recno = $card")" = "Bcity" ] || fail "A overwrote B's change"
to_field e2e:a 1
clear_field e2e:a
tm send-keys -t e2e:a -l "Afirst"
store e2e:a
[ "$(q "SELECT FIRST || '/' || CITY FROM cards WHERE recno = $card")" = "Afirst/Bcity" ] ||
  fail "A's second store did not write: $(q "SELECT FIRST, CITY FROM cards WHERE recno = $card")"

# 2. B deletes the card A has open: A's change is added as a new card.
before=$(cards)
name=$(q "SELECT LAST FROM cards WHERE recno = $card")
open_form e2e:a
to_field e2e:a 3
clear_field e2e:a
tm send-keys -t e2e:a -l "Kept"
tm send-keys -t e2e:b Down Up
wait_for e2e:b "First: Afirst"
tm send-keys -t e2e:b DC
wait_for e2e:b "Press ENTER to DELETE"
tm send-keys -t e2e:b Enter
wait_for e2e:b "Press ENTER to DELETE" absent
[ "$(q "SELECT count(*) FROM cards WHERE recno = $card")" = 0 ] || fail "B's delete was not stored"
store e2e:a
[ "$(cards)" = "$before" ] || fail "A's change was not added again ($(cards) cards, $before before)"
added=$(q "SELECT recno FROM cards WHERE LAST = '$name' AND CITY = 'Kept' AND FIRST = 'Afirst'")
[ -n "$added" ] && [ "$added" != "$card" ] || fail "A's change is not a new card"

# 3. Another tool writes a version with the same checksum: two characters of the notes, eight
# places apart, change places. A still sees that the card changed.
card=$(first_card)
q "UPDATE cards SET NOTES = 'x       y' WHERE recno = $card"
tm send-keys -t e2e:a Down Up
wait_for e2e:a "Notes: x       y"
open_form e2e:a
to_field e2e:a 3
clear_field e2e:a
tm send-keys -t e2e:a -l "Mine"
q "UPDATE cards SET NOTES = 'y       x' WHERE recno = $card"
tm send-keys -t e2e:a F2
wait_for e2e:a "Changed by another station"
wait_for e2e:a "Notes: y       x"
city=$(q "SELECT CITY FROM cards WHERE recno = $card")
[ "$city" != "Mine" ] || fail "A overwrote the other version"
store e2e:a
[ "$(q "SELECT NOTES || '/' || CITY FROM cards WHERE recno = $card")" = "y       x/$city" ] ||
  fail "A's store after the conflict: $(q "SELECT NOTES, CITY FROM cards WHERE recno = $card")"

for w in a b; do
  tm send-keys -t "e2e:$w" Escape
  wait_for "e2e:$w" "EXIT=0"
done
echo "form stations end-to-end: ok"
