#!/bin/sh
# End-to-end: an arrow key whose bytes reach the terminal 40 ms apart, as over a slow remote link,
# still moves the highlight in the card list instead of ending the program as an Esc; a lone Esc
# still ends it; and with ESCDELAY=10 the same split key is an Esc, so the split is real and the
# variable is followed. Usage: split_keys_e2e.sh path/to/kestrova path/to/kestrova-gen
set -eu
. "$(dirname "$0")/tmux_harness.sh"
bin=$(absolute "$1")
gen=$(absolute "$2")

(cd "$work" && "$gen" 30 >/dev/null)
second=$(sqlite3 "$work/LAST.dat" "SELECT recno FROM cards ORDER BY LAST_KEY, recno LIMIT 1 OFFSET 1")
sqlite3 "$work/LAST.dat" "UPDATE cards SET FIRST = 'Secondcard' WHERE recno = $second"
down=$(infocmp -1 tmux-256color | sed -n 's/^[[:space:]]*kcud1=\(.*\),$/\1/p' | sed 's/\\E/\x1b/')
[ -n "$down" ] || fail "no Down key in terminfo"

# split_down: the bytes of the Down key, one at a time, 40 ms apart.
split_down() {
  printf '%s' "$down" | od -An -tx1 | tr -s ' ' '\n' | sed '/^$/d' | while read -r byte; do
    tm send-keys -t e2e -H "$byte"
    sleep 0.04
  done
}

tm -f /dev/null new-session -d -s e2e -x 100 -y 30 -c "$work" "env TERM=tmux-256color sh"
tm send-keys -t e2e "cd '$work' && '$bin'; echo EXIT=\$?" Enter
wait_for e2e "Find:"
split_down
wait_for e2e "First: Secondcard"
tm capture-pane -p -t e2e | grep -q "EXIT=" && fail "a split Down key ended the program"
tm send-keys -t e2e Escape
wait_for e2e "EXIT=0"

tm send-keys -t e2e "clear; ESCDELAY=10 '$bin'; echo EXIT=\$?" Enter
wait_for e2e "Find:"
split_down
wait_for e2e "EXIT=0"
echo "split keys end-to-end: ok"
