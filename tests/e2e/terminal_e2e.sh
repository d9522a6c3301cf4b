#!/bin/sh
# End-to-end: the built program in a real terminal (tmux). It starts in an empty directory, shows its
# screen, answers Ctrl-C with the Ctrl-Break box, continues on Enter, ends on Esc, and leaves the shell
# a sane terminal. Usage: terminal_e2e.sh path/to/kestrova
set -eu
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
sock="kestrova-e2e-$$"
tm() { tmux -L "$sock" "$@"; }
cleanup() { tm kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT INT TERM

fail() {
  echo "FAIL: $1" >&2
  tm capture-pane -p -t e2e >&2 || true
  exit 1
}
# wait_for TEXT [absent]: waits up to 10 s until the pane shows (or no longer shows) TEXT.
wait_for() {
  i=0
  while [ $i -lt 100 ]; do
    if tm capture-pane -p -t e2e | grep -qF -- "$1"; then
      [ "${2:-}" = absent ] || return 0
    else
      [ "${2:-}" = absent ] && return 0
    fi
    sleep 0.1
    i=$((i + 1))
  done
  fail "waiting for '$1' ${2:-}"
}

tm -f /dev/null new-session -d -s e2e -x 100 -y 30 -c "$work" "env TERM=tmux-256color sh"
tm send-keys -t e2e "cd '$work' && '$bin'; echo EXIT=\$?; stty -a" Enter
wait_for "Kestrova"
tm send-keys -t e2e C-c
wait_for "Press Esc to quit program, Enter to continue"
tm send-keys -t e2e Enter
wait_for "Press Esc to quit program" absent
wait_for "Kestrova"
tm send-keys -t e2e C-c
wait_for "Press Esc to quit program, Enter to continue"
tm send-keys -t e2e Escape
wait_for "EXIT=0"
screen=$(tm capture-pane -p -t e2e)
echo "$screen" | grep -q -- " icanon" || fail "terminal left without canonical mode"
echo "$screen" | grep -q -- " echo " || fail "terminal left without echo"
[ -f "$work/LAST.dat" ] || fail "LAST.dat was not created"
echo "terminal end-to-end: ok"
