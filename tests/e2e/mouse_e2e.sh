#!/bin/sh
# End-to-end: the mouse in a real terminal (tmux), with reports sent as terminals send them: the SGR
# extended encoding (TERM=xterm-256color) and the older X10 encoding (TERM=tmux-256color). A click on
# a list row moves the highlight, a double click opens the form for that card, a right click leaves
# the form, the scroll bar's down triangle moves the list, and a click on "Esc" ends the program.
# With a terminal that has no mouse (TERM=vt220) the keys work and column 23 of the list stays blank.
# Usage: mouse_e2e.sh path/to/kestrova path/to/kestrova-gen
set -eu
PANES="sgr x10 plain signal"
. "$(dirname "$0")/tmux_harness.sh"
bin=$(absolute "$1")
gen=$(absolute "$2")

(cd "$work" && "$gen" 30 >/dev/null)
name() { sqlite3 "$work/LAST.dat" "SELECT LAST FROM cards ORDER BY LAST_KEY, recno LIMIT 1 OFFSET $1"; }
first=$(name 0)
third=$(name 2)
twelfth=$(name 11)

# report ENCODING BUTTON ROW COL press|release: one mouse report as hex bytes for send-keys -H.
# Buttons: 0 left, 2 right, 35 motion; rows and columns count from 1.
report() {
  if [ "$1" = sgr ]; then
    end=M
    [ "$5" = release ] && end=m
    printf '\033[<%d;%d;%d%s' "$2" "$4" "$3" "$end" | od -An -tx1
  else
    button=$2
    [ "$5" = release ] && button=3
    printf '1b 5b 4d %x %x %x\n' $((32 + button)) $((32 + $4)) $((32 + $3))
  fi
}
send() {  # send ENCODING BUTTON ROW COL: a press and its release, to the pane of that encoding
  tm send-keys -t "$1" -H $(report "$1" "$2" "$3" "$4" press)
  tm send-keys -t "$1" -H $(report "$1" "$2" "$3" "$4" release)
}
# mouse_reporting PANE: whether the pane's program has any-event tracking and SGR reports on.
mouse_reporting() { tm display -p -t "$1" '#{mouse_any_flag} #{mouse_sgr_flag}'; }
line() { screen_text "$1" | sed -n "${2}p"; }

start() {  # start PANE TERM: the program in a terminal of that type
  tm -f /dev/null new-session -d -s "$1" -x 100 -y 30 -c "$work" "env TERM=$2 sh"
  tm send-keys -t "$1" "cd '$work' && '$bin'; echo EXIT=\$?" Enter
  wait_for "$1" "Find:"
  wait_for "$1" "Last: $first"
}

for encoding in sgr x10; do
  if [ $encoding = sgr ]; then start sgr xterm-256color; else start x10 tmux-256color; fi
  # The scroll bar: up triangle on list row 1, down triangle on row 11.
  line $encoding 7 | grep -q "▲ │" || fail "$encoding: no up triangle right of the list"
  line $encoding 17 | grep -q "▼ │" || fail "$encoding: no down triangle right of the list"

  send $encoding 0 9 10                 # list row 3
  wait_for $encoding "Last: $third"
  send $encoding 0 8 10                 # a double click on row 2 opens the form for its card: the
  sleep 0.05                            # second click comes well within 0.2 s, but not in the same
  send $encoding 0 8 10                 # read as the first (two presses in one query count as none)
  wait_for $encoding "Editing an existing record"
  send $encoding 2 12 40                # a right click leaves the form
  wait_for $encoding "Editing an existing record" absent

  # The down triangle, clicked ten times from row 2: the highlight runs to row 11, then the list
  # moves one line. Each click is handled for a quarter second (the held-button delay), and two presses taken
  # in one query count as none, so the clicks come 0.35 s apart.
  for i in 1 2 3 4 5 6 7 8 9 10; do send $encoding 0 17 23; sleep 0.35; done
  wait_for $encoding "Last: $twelfth"

  send $encoding 0 20 63                # the Esc button
  wait_for $encoding "EXIT=0"
  [ "$(mouse_reporting $encoding)" = "0 0" ] || fail "$encoding: mouse reporting left on after the end"
done

# A fatal signal also switches reporting off.
start signal xterm-256color
[ "$(mouse_reporting signal)" = "1 1" ] || fail "any-event tracking with SGR reports is not on"
kill -TERM "$(pgrep -P "$(tm display -p -t signal '#{pane_pid}')")"
wait_for signal "EXIT="
[ "$(mouse_reporting signal)" = "0 0" ] || fail "mouse reporting left on after SIGTERM"

# No mouse: no bar, the keys still work.
start plain vt220
line plain 7 | grep -q "▲" && fail "vt220: a scroll bar without a mouse"
line plain 7 | grep -q "$first *│" || fail "vt220: column 23 is not blank"
tm send-keys -t plain Down Down
wait_for plain "Last: $third"
tm send-keys -t plain Escape
wait_for plain "EXIT=0"
echo "mouse end-to-end: ok"
