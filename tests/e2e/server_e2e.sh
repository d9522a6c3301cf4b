#!/bin/sh
# End-to-end: the address file on a PostgreSQL server of the test's own. A card file made as
# LAST.dat moves to the server with export and import and comes back the same; the program browses
# it there in a real terminal (tmux); the server is stopped while it browses, a command and the stop
# prompt name the file by its database and schema and the file error, and after Enter and the server's restart the next key goes on; the program ends
# cleanly.
# Usage: server_e2e.sh path/to/kestrova path/to/kestrova-gen path/to/test_server.sh
set -eu
PANES="e2e"
. "$(dirname "$0")/tmux_harness.sh"
bin=$(absolute "$1")
gen=$(absolute "$2")
server=$(absolute "$3")
state="$work/server"
trap 'sh "$server" stop "$state"; cleanup' EXIT INT TERM
sh "$server" start "$state" >/dev/null || fail "the test server did not start"
db=$(cat "$state")

(cd "$work" && "$gen" 300 >/dev/null && "$bin" export csv cards.csv) || fail "no card file to move"
"$bin" --database "$db" import "$work/cards.csv" >/dev/null 2>&1 || fail "import into the server failed"
"$bin" --database "$db" export csv "$work/back.csv" || fail "export from the server failed"
cmp -s "$work/cards.csv" "$work/back.csv" || fail "the cards came back from the server changed"
rm "$work/LAST.dat"

tm -f /dev/null new-session -d -s e2e -x 100 -y 30 -c "$work" "env TERM=tmux-256color sh"
tm send-keys -t e2e "cd '$work' && KESTROVA_DATABASE='$db' '$bin'; echo EXIT=\$?" Enter
wait_for e2e "Last:"
first=$(screen_text e2e | grep -o 'Last: [^ ]*')

sh "$server" halt "$state"
# A command names the file by its database and schema, never by LAST.dat or the connection string.
if "$bin" --database "$db" find x 2>"$work/err.txt"; then fail "a look-up on the stopped server succeeded"; fi
grep -q '^kestrova: database "postgres" schema "LAST": DISK READ OR WRITE ERROR: ' "$work/err.txt" ||
  fail "the command does not name the database: $(cat "$work/err.txt")"
# The first key meets the lost server only while it redraws the card panel; a later one names it.
# Keys typed together are taken before any redraw, so they go one at a time until the error shows.
named=""
for key in 1 2 3 4 5; do
  tm send-keys -t e2e Down
  for i in 1 2 3 4 5 6 7 8 9 10; do
    if screen_text e2e | grep -qF 'File Error: database "postgres" schema "LAST": DISK READ OR'; then named=yes; break 2; fi
    sleep 0.2
  done
done
[ -n "$named" ] || fail "the lost server was not named"
tm send-keys -t e2e Enter
wait_for e2e "File Error: database" absent
sh "$server" resume "$state"
tm send-keys -t e2e Up
wait_for e2e "Press Esc to quit program" absent
wait_for e2e "$first"

tm send-keys -t e2e Escape
wait_for e2e "EXIT=0"
[ ! -e "$work/LAST.dat" ] || fail "the program made a LAST.dat instead of using the server"
echo "server end-to-end: ok"
