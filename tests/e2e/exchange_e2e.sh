#!/bin/sh
# End-to-end: cards out of a file that the full screen has open in another terminal, into a new
# directory, and browsed there. Usage: exchange_e2e.sh path/to/kestrova path/to/kestrova-gen
set -eu
PANES="e2e:a e2e:b"
. "$(dirname "$0")/tmux_harness.sh"
bin=$(absolute "$1")
gen=$(absolute "$2")

mkdir "$work/old" "$work/new"
(cd "$work/old" && "$gen" 500 >/dev/null)
tm -f /dev/null new-session -d -s e2e -n a -x 100 -y 30 -c "$work/old" "env TERM=tmux-256color sh"
tm new-window -t e2e -n b -c "$work/old" "env TERM=tmux-256color sh"
tm send-keys -t e2e:a "cd '$work/old' && '$bin'; echo EXIT=\$?" Enter
wait_for e2e:a "Find:"
wait_for e2e:a "Last:"

# The export works on the file the full screen has open.
tm send-keys -t e2e:b "cd '$work/old' && '$bin' export vcard ../cards.vcf; echo EXPORT=\$?" Enter
wait_for e2e:b "EXPORT=0"
[ "$(grep -c '^BEGIN:VCARD' "$work/cards.vcf")" -eq 500 ] || fail "the export does not hold 500 cards"

# Into a new directory, then browsed there: the same first card as in the old file.
tm send-keys -t e2e:b "clear; cd '$work/new' && '$bin' import ../cards.vcf; echo IMPORT=\$?" Enter
wait_for e2e:b "500 cards added"
wait_for e2e:b "IMPORT=0"
tm send-keys -t e2e:b "clear; '$bin'; echo EXIT=\$?" Enter
wait_for e2e:b "Find:"
wait_for e2e:b "Last:"
# The last name on the card panel: the word after "Last:".
panel_last() { screen_text "$1" | sed -n 's/.*Last: *\([^ ]*\).*/\1/p' | head -1; }
old_card=$(panel_last e2e:a)
new_card=$(panel_last e2e:b)
[ -n "$old_card" ] && [ "$old_card" = "$new_card" ] || fail "first card differs: '$old_card' / '$new_card'"

for w in a b; do
  tm send-keys -t "e2e:$w" Escape
  wait_for "e2e:$w" "EXIT=0"
done

# A look-up in the new file, as a shell pipe would use it.
tm send-keys -t e2e:b "clear; '$bin' find '$new_card' | head -1; echo FIND=\$?" Enter
wait_for e2e:b "match"
wait_for e2e:b "FIND=0"
echo "exchange end-to-end: ok"
