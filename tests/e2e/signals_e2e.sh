#!/bin/sh
# End-to-end: the program in a real terminal (tmux) ended or stopped by a signal from outside. SIGTERM,
# SIGHUP and SIGQUIT end it with the signal's own status (128 + number) and leave the terminal as the
# shell had it: canonical mode and echo on, the normal screen back (not the alternate one), the cursor
# shown. SIGTSTP stops it with the terminal given back the same way; `fg` brings the screen back and
# the program goes on and ends normally. Usage: signals_e2e.sh path/to/kestrova
set -eu
. "$(dirname "$0")/tmux_harness.sh"
bin=$(absolute "$1")
command -v bash >/dev/null || { echo "signals end-to-end: skipped (no bash for job control)"; exit 0; }

# An interactive shell with job control, so that a stopped program becomes a stopped job.
tm -f /dev/null new-session -d -s e2e -x 100 -y 30 -c "$work" "env TERM=tmux-256color PS1='$ ' bash --norc --noprofile -i"
tm send-keys -t e2e "ulimit -c 0; cd '$work'" Enter

pane_flag() { tm display-message -p -t e2e "#{$1}"; }

# start: runs the program in the pane, its process id in $work/pid, and waits for its screen.
start() {
  rm -f "$work/pid"
  tm send-keys -t e2e "clear; sh -c 'echo \$\$ > pid; exec \"$bin\"'; echo EXIT=\$?" Enter
  wait_for e2e "Find:"
  [ "$(pane_flag alternate_on)" = 1 ] || fail "the program does not use the alternate screen"
  pid=$(cat "$work/pid")
}

# sane_terminal WHAT: the shell has its terminal back as it was.
sane_terminal() {
  [ "$(pane_flag alternate_on)" = 0 ] || fail "$1: alternate screen left on"
  [ "$(pane_flag cursor_flag)" = 1 ] || fail "$1: cursor left hidden"
  # The shell may discard what is typed while it takes the terminal back from a job, so the
  # question is asked again (at most three times) until an answer comes.
  tries=0
  modes=""
  while [ -z "$modes" ] && [ $tries -lt 3 ]; do
    tries=$((tries + 1))
    tm send-keys -t e2e "clear; stty -a | tr ' ;' '\n\n' | grep -x -e icanon -e echo -e -icanon -e -echo | sort | tr '\n' ' '; echo :MODES$tries" Enter
    sleep 0.3
    modes=$(tm capture-pane -p -t e2e | grep ":MODES$tries\$" | grep -v stty | tail -1 || true)
  done
  [ "$modes" = "echo icanon :MODES$tries" ] || fail "$1: terminal modes after the program: '$modes'"
}

for signal in TERM:143 HUP:129 QUIT:131; do
  name=${signal%%:*}
  status=${signal#*:}
  start
  kill -s "$name" "$pid"
  wait_for e2e "EXIT=$status"
  sane_terminal "SIG$name"
done

# Stopped from outside, resumed with fg, then ended with Esc.
start
kill -s TSTP "$pid"
wait_for e2e "Stopped"
sane_terminal "SIGTSTP"
tm send-keys -t e2e "clear; fg; echo FG=\$?" Enter
wait_for e2e "Find:"
[ "$(pane_flag alternate_on)" = 1 ] || fail "fg: the program's screen did not come back"
tm send-keys -t e2e Down
tm send-keys -t e2e F7  # cancel: the form for the first card closes, and with it the empty file's card list
wait_for e2e "FG=0"
sane_terminal "SIGTSTP and fg"
echo "signals end-to-end: ok"
