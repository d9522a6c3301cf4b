#!/bin/sh
# End-to-end: the program in a real terminal (tmux) under a flood of keys and a burst of resizes,
# some too small for the screen. It keeps up, shows the size message only while the terminal is too
# small, draws the whole screen again once it is large enough, still answers the keys after it, ends
# normally and leaves a sane terminal. Usage: flood_resize_e2e.sh path/to/kestrova path/to/kestrova-gen
set -eu
. "$(dirname "$0")/tmux_harness.sh"
bin=$(absolute "$1")
gen=$(absolute "$2")

(cd "$work" && "$gen" 2000 >/dev/null)
tm -f /dev/null new-session -d -s e2e -x 100 -y 30 -c "$work" "env TERM=tmux-256color sh"
tm send-keys -t e2e "cd '$work' && '$bin'; echo EXIT=\$?; stty -a" Enter
wait_for e2e "Find:"
wait_for e2e "Last:"

# A flood: thousands of moves, page moves and locator letters sent as fast as tmux can.
flood=""
for k in Down Down PgDn Up C-PgDn C-PgUp PgUp End Home Right Left a b c BSpace; do flood="$flood $k"; done
i=0
while [ $i -lt 40 ]; do
  # shellcheck disable=SC2086
  tm send-keys -t e2e $flood $flood $flood $flood $flood
  i=$((i + 1))
done

# Resizes in a burst, between too small and large enough, with no pause between them.
i=0
while [ $i -lt 30 ]; do
  tm resize-window -t e2e -x 60 -y 20
  tm resize-window -t e2e -x 120 -y 40
  tm resize-window -t e2e -x 79 -y 25
  tm resize-window -t e2e -x 80 -y 24
  i=$((i + 1))
done
tm resize-window -t e2e -x 70 -y 20
wait_for e2e "Kestrova needs a terminal of at least 80 x 25; this one is 70x20."
tm resize-window -t e2e -x 100 -y 30
wait_for e2e "Please enlarge it." absent
wait_for e2e "Kestrova - Your card index"
wait_for e2e "Find:"

# Still answering: the first page, then a locator jump.
tm send-keys -t e2e C-PgUp
sleep 0.7
tm send-keys -t e2e M i l
wait_for e2e "Find: Mil"
wait_for e2e "Last: Mi"
screen=$(screen_text e2e)
echo "$screen" | grep -q "◖  Add  ◗" || fail "the push buttons are missing after the resizes"
[ "$(echo "$screen" | grep -c '┗━')" -ge 1 ] || fail "the screen's heavy bottom frame is missing after the resizes"

tm send-keys -t e2e Escape
wait_for e2e "EXIT=0"
screen=$(tm capture-pane -p -t e2e)
echo "$screen" | grep -q -- " icanon" || fail "terminal left without canonical mode"
echo "$screen" | grep -q -- " echo " || fail "terminal left without echo"
echo "flood and resize end-to-end: ok"
