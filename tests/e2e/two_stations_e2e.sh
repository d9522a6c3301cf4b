#!/bin/sh
# End-to-end: two programs in two real terminals (tmux) on one data file at once. Both browse the
# same cards; a change another station stores appears on each one's card panel at its next key; the
# locator works on both; both end cleanly. Usage: two_stations_e2e.sh path/to/kestrova path/to/kestrova-gen
set -eu
PANES="e2e:a e2e:b"
. "$(dirname "$0")/tmux_harness.sh"
bin=$(absolute "$1")
gen=$(absolute "$2")

(cd "$work" && "$gen" 500 >/dev/null)
first=$(sqlite3 "$work/LAST.dat" "SELECT recno FROM cards ORDER BY LAST_KEY, recno LIMIT 1")
tm -f /dev/null new-session -d -s e2e -n a -x 100 -y 30 -c "$work" "env TERM=tmux-256color sh"
tm new-window -t e2e -n b -c "$work" "env TERM=tmux-256color sh"
for w in a b; do
  tm send-keys -t "e2e:$w" "cd '$work' && '$bin'; echo EXIT=\$?" Enter
  wait_for "e2e:$w" "Find:"
  wait_for "e2e:$w" "Last:"
done

# Another station stores a change of the first card while both show it highlighted.
sqlite3 "$work/LAST.dat" "UPDATE cards SET FIRST = 'Zebedee', CITY = 'Otherton' WHERE recno = $first"
for w in a b; do
  tm send-keys -t "e2e:$w" Down
  tm send-keys -t "e2e:$w" Up
  wait_for "e2e:$w" "First: Zebedee"
  wait_for "e2e:$w" "City: Otherton"
done

# The locator on one station does not disturb the other.
tm send-keys -t e2e:a M i l
wait_for e2e:a "Find: Mil"
wait_for e2e:a "Last: Mi"
screen_text e2e:b | grep -qF "First: Zebedee" || fail "station b moved"

for w in a b; do
  tm send-keys -t "e2e:$w" Escape
  wait_for "e2e:$w" "EXIT=0"
done
echo "two stations end-to-end: ok"
