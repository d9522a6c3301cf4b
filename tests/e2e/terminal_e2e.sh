#!/bin/sh
# End-to-end: the built program in a real terminal (tmux). It starts in an empty directory, shows its
# screen, answers Ctrl-C with the Ctrl-Break box, continues on Enter, ends on Esc, and leaves the shell
# a sane terminal. Usage: terminal_e2e.sh path/to/kestrova
set -eu
. "$(dirname "$0")/tmux_harness.sh"
bin=$(absolute "$1")

tm -f /dev/null new-session -d -s e2e -x 100 -y 30 -c "$work" "env TERM=tmux-256color sh"
tm send-keys -t e2e "cd '$work' && '$bin'; echo EXIT=\$?; stty -a" Enter
wait_for e2e "Kestrova"
# The mouse pointer starts in the middle of the screen, where the box's text appears; a motion report
# (the terminal's older mouse encoding) parks it in the top left corner.
tm send-keys -t e2e -l "$(printf '\033[M#!!')"
tm send-keys -t e2e C-c
wait_for e2e "Press Esc to quit program, Enter to continue"
tm send-keys -t e2e Enter
wait_for e2e "Press Esc to quit program" absent
wait_for e2e "Kestrova"
tm send-keys -t e2e C-c
wait_for e2e "Press Esc to quit program, Enter to continue"
tm send-keys -t e2e Escape
wait_for e2e "EXIT=0"
screen=$(tm capture-pane -p -t e2e)
echo "$screen" | grep -q -- " icanon" || fail "terminal left without canonical mode"
echo "$screen" | grep -q -- " echo " || fail "terminal left without echo"
[ -f "$work/LAST.dat" ] || fail "LAST.dat was not created"
echo "terminal end-to-end: ok"
