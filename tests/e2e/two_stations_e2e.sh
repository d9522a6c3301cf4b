#!/bin/sh
# End-to-end: two programs in two real terminals (tmux) on one data file at once. Both browse the
# same cards; a change another station stores appears on each one's card panel at its next key; the
# locator works on both; both end cleanly. Usage: two_stations_e2e.sh path/to/kestrova path/to/kestrova-gen
set -eu
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
gen=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
work=$(mktemp -d)
sock="kestrova-e2e2-$$"
tm() { tmux -L "$sock" "$@"; }
cleanup() { tm kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT INT TERM

fail() {
  echo "FAIL: $1" >&2
  for w in a b; do tm capture-pane -p -t "e2e:$w" >&2 || true; done
  exit 1
}
# wait_for WINDOW TEXT: waits up to 10 s until the window shows TEXT.
wait_for() {
  i=0
  while [ $i -lt 100 ]; do
    tm capture-pane -p -t "e2e:$1" | grep -qF -- "$2" && return 0
    sleep 0.1
    i=$((i + 1))
  done
  fail "window $1: waiting for '$2'"
}

(cd "$work" && "$gen" 500 >/dev/null)
first=$(sqlite3 "$work/LAST.dat" "SELECT recno FROM cards ORDER BY LAST_KEY, recno LIMIT 1")
tm -f /dev/null new-session -d -s e2e -n a -x 100 -y 30 -c "$work" "env TERM=tmux-256color sh"
tm new-window -t e2e -n b -c "$work" "env TERM=tmux-256color sh"
for w in a b; do
  tm send-keys -t "e2e:$w" "cd '$work' && '$bin'; echo EXIT=\$?" Enter
  wait_for "$w" "Find:"
  wait_for "$w" "Last:"
done

# Another station stores a change of the first card while both show it highlighted.
sqlite3 "$work/LAST.dat" "UPDATE cards SET FIRST = 'Zebedee', CITY = 'Otherton' WHERE recno = $first"
for w in a b; do
  tm send-keys -t "e2e:$w" Down
  tm send-keys -t "e2e:$w" Up
  wait_for "$w" "First: Zebedee"
  wait_for "$w" "City: Otherton"
done

# The locator on one station does not disturb the other.
tm send-keys -t e2e:a M i l
wait_for a "Find: Mil"
wait_for a "Last: Mi"
tm capture-pane -p -t e2e:b | grep -qF "First: Zebedee" || fail "station b moved"

for w in a b; do
  tm send-keys -t "e2e:$w" Escape
  wait_for "$w" "EXIT=0"
done
echo "two stations end-to-end: ok"
