#!/bin/sh
# End-to-end: NO_COLOR in a real terminal (tmux, 80 x 25, 256 colours). The program runs as on a
# monochrome display: the screen comes up readable, and tmux holds no colour anywhere on it (bold
# and reverse only), where without NO_COLOR the same screen is in colour.
# Usage: no_colour_e2e.sh path/to/kestrova
set -eu
. "$(dirname "$0")/tmux_harness.sh"
bin=$(absolute "$1")
esc=$(printf '\033')
# A colour in tmux's copy of the screen: an SGR that sets a foreground or background (30-38, 40-48).
colour_sgr="$esc\\[([0-9]*;)*(3[0-8]|4[0-8])[;m]"

start() {
  tm -f /dev/null new-session -d -s "$1" -x 80 -y 25 -c "$work" "env TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 $2 '$bin'"
  wait_for "$1" "Adding a new record"
}
PANES="mono colour"
start mono "NO_COLOR=1"
tm capture-pane -e -p -t mono | grep -qE "$colour_sgr" && fail "NO_COLOR: colours on the screen"
tm capture-pane -e -p -t mono | grep -q "$esc\\[[0-9;]*7m" || fail "NO_COLOR: nothing reversed"
start colour ""
tm capture-pane -e -p -t colour | grep -qE "$colour_sgr" || fail "without NO_COLOR: no colours on the screen"
echo "no colour end-to-end: ok"
