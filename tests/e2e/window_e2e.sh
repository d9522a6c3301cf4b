#!/bin/sh
# End-to-end: the program in a window of its own on a virtual X server (Xvfb) with a window manager
# (evilwm), keys and clicks sent as a person's through XTEST (xdotool), and the window's pixels read
# back from the X server (window_check). On a new file the window shows the form to add a card,
# pixel for pixel as `--window --screenshot` pictures that screen at 1x. Cards are then added by
# typing (UTF-8 text, Ctrl-Enter, the keypad's grey + that adds card after card), one is opened by a
# double click and changed and stored by a click on Ok, one is picked by a click and deleted with the
# Delete button and Enter; the file holds exactly that, and the browse is again pixel for pixel the
# screen `--window --screenshot` shows for that file, in the window resized (letterboxed), in full
# screen (Alt-Enter) and back, and in a window of twice the size on a larger screen. The window
# system's pointer is hidden over the window and shown outside it. Closing the window ends the
# program as F7 does: exit status 0, the file closed, even from the middle of the form, whose typing
# is then not stored. Without a display, or with a display that refuses, --window says so and
# exits 1 without touching the directory.
# Usage: window_e2e.sh path/to/kestrova path/to/kestrova-gen path/to/window_check
set -eu
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
check=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
work=$(mktemp -d)
server=""
wm=""
program=""
cleanup() {
  for p in $program $wm $server; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
fail() {
  echo "FAIL: $1" >&2
  [ -s "$work/err.txt" ] && sed 's/^/  program: /' "$work/err.txt" >&2
  exit 1
}
q() { sqlite3 "$work/LAST.dat" "$1"; }

# start_server SIZE: a virtual X server of one screen of that size (its fonts are for the window
# manager's own text); sets server and DISPLAY.
start_server() {
  rm -f "$work/display"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 "$1x24" -fp /usr/share/fonts/X11/misc 3>"$work/display" \
    2>"$work/xvfb.txt" &
  server=$!
  i=0
  until [ -s "$work/display" ]; do
    i=$((i + 1))
    [ $i -le 100 ] || fail "Xvfb did not start: $(cat "$work/xvfb.txt")"
    sleep 0.1
  done
  export DISPLAY=":$(cat "$work/display")"
}
# No session bus: SDL would otherwise have libdbus start one for the display (where dbus-x11 is
# installed), and libdbus's failed attempt leaks its read buffer, which the sanitizers' build reports.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
start_server 1024x768
evilwm -fn 6x13 2>"$work/wm.txt" &
wm=$!

# start [VARIABLE=VALUE...] PROGRAM [ARGUMENT...]: the program in $work, which opens a window; sets
# program and wid (the window).
start() {
  (cd "$work" && exec env "$@" 2>"$work/err.txt") &
  program=$!
  wid=""
  i=0
  while [ -z "$wid" ]; do
    i=$((i + 1))
    [ $i -le 100 ] || fail "no window came"
    sleep 0.1
    wid=$(xdotool search --name '^Kestrova$' 2>/dev/null | head -1 || true)
  done
  xdotool windowfocus --sync "$wid"
}
# ended: waits up to 10 s for the program to end; its exit status in $status.
ended() {
  i=0
  while kill -0 "$program" 2>/dev/null; do
    i=$((i + 1))
    [ $i -le 100 ] || fail "the program did not end"
    sleep 0.1
  done
  status=0
  wait "$program" || status=$?
  program=""
}
# The window's size, and the place of the screen in it: the scale and the top left corner.
geometry() {
  set -- $(xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
  width=$1 height=$2
  scale=$((width / 640 < height / 400 ? width / 640 : height / 400))
  left=$(((width - 640 * scale) / 2)) top=$(((height - 400 * scale) / 2))
}
# cell ROW COL: the pointer to the middle of a cell of the screen (1-based).
cell() {
  geometry
  xdotool mousemove --window "$wid" $((left + ((($2 - 1) * 8) + 4) * scale)) $((top + ((($1 - 1) * 16) + 8) * scale))
}
key() { xdotool key --delay 30 "$@"; }
type_text() { xdotool type --delay 30 "$1"; }
# until_file SQL VALUE: waits up to 10 s until the query answers VALUE.
until_file() {
  i=0
  until [ "$(q "$1")" = "$2" ]; do
    i=$((i + 1))
    [ $i -le 100 ] || fail "the file answers '$(q "$1")' to '$1', not '$2'"
    sleep 0.1
  done
}
# as_screenshot WHAT: the window shows exactly the screen that --window --screenshot pictures for the
# file, with the mouse pointer where the program puts it (row 13, column 40); waits up to 10 s for
# the window to get there.
as_screenshot() {
  (cd "$work" && "$bin" --window --screenshot "$work/screen.png") || fail "$1: --screenshot failed"
  cell 13 40
  i=0
  until "$check" picture "$wid" "$work/window.png" && "$check" same "$work/window.png" "$work/screen.png" \
      2>"$work/same.txt"; do
    i=$((i + 1))
    [ $i -le 50 ] || fail "$1: the window is not the screenshot: $(cat "$work/same.txt")"
    sleep 0.2
  done
}

# A new file: the form to add a card, as the screenshot has it.
start "$bin" --window
as_screenshot "the form on a new file"
# Over the window only the driver's pointer shows; the window system's comes back outside it.
[ "$("$check" pointer)" = hidden ] || fail "the window system's pointer shows over the window"
xdotool mousemove 0 0
sleep 0.3
[ "$("$check" pointer)" = shown ] || fail "the window system's pointer stays hidden outside the window"
# The letters typed here that the server's keymap lacks get keys of their own before any is typed.
"$check" keys udiaeresis ediaeresis || fail "the keys for ü and ë"
sleep 0.3
type_text "Müller"
key Tab
type_text "Zoë"
key ctrl+Return
until_file "SELECT LAST || '/' || FIRST FROM cards" "Müller/Zoë"
# The grey + adds card after card: each stored with Ctrl-Enter opens the next form; Esc ends it.
key KP_Add
type_text "Brown"
key ctrl+Return
type_text "Clark"
key ctrl+Return
until_file "SELECT count(*) FROM cards" 3
key Escape
# Ins adds one card.
key Insert
type_text "Adams"
key ctrl+Return
until_file "SELECT group_concat(LAST, ',') FROM (SELECT LAST FROM cards ORDER BY recno)" "Müller,Brown,Clark,Adams"
# The list: Adams, Brown, Clark, Müller in rows 7 to 10. A double click on Clark opens its form;
# Down three times is the city; a click on Ok stores it.
cell 9 10
xdotool click --repeat 2 --delay 60 1
sleep 0.3
key Down Down Down
type_text "Paris"
cell 20 32
xdotool click 1
until_file "SELECT CITY FROM cards WHERE LAST = 'Clark'" "Paris"
# A click picks Brown, the Delete button asks, Enter deletes.
cell 8 10
xdotool click 1
sleep 0.3
cell 20 47
xdotool click 1
sleep 0.3
key Return
until_file "SELECT group_concat(LAST, ',') FROM (SELECT LAST FROM cards ORDER BY recno)" "Müller,Clark,Adams"
key Home
as_screenshot "the browse after adding, changing and deleting"

# Resized, and in full screen and back: the screen letterboxed, pixel for pixel.
xdotool windowsize --sync "$wid" 800 560
as_screenshot "the window resized to 800 x 560"
key alt+Return
i=0
until geometry && [ "$width" = 1024 ]; do
  i=$((i + 1))
  [ $i -le 50 ] || fail "Alt-Enter gave no full screen (the window is ${width}x$height)"
  sleep 0.1
done
as_screenshot "full screen"
key alt+Return
i=0
until geometry && [ "$width" = 800 ]; do
  i=$((i + 1))
  [ $i -le 50 ] || fail "a second Alt-Enter did not leave the full screen (the window is ${width}x$height)"
  sleep 0.1
done
as_screenshot "back from full screen"

# Closed in the middle of the form: the program ends as F7 ends it, and the typing is not kept.
key Insert
type_text "Zimmer"
sleep 0.3
"$check" close "$wid"
ended
[ "$status" = 0 ] || fail "closing the window ended the program with status $status"
[ "$(q "SELECT count(*) FROM cards WHERE LAST = 'Zimmer'")" = 0 ] || fail "the card being typed was stored"
# Closed properly: SQLite's log and shared memory beside the file go with its last connection.
[ -z "$(ls "$work" | grep '^LAST\.dat-')" ] || fail "the file was not closed: $(ls "$work" | grep '^LAST\.dat-')"

# KESTROVA_CONSOLE=window opens the window too, here on a larger screen: twice the size.
kill "$wm" "$server"
wait "$wm" "$server" 2>/dev/null || true
start_server 1400x900
start KESTROVA_CONSOLE=window "$bin"
geometry
[ "$scale" = 2 ] || fail "the window on 1400 x 900 is ${width}x$height, not twice the screen"
as_screenshot "twice the size"
"$check" close "$wid"
ended
[ "$status" = 0 ] || fail "closing the window ended the program with status $status"

# No display, a display that refuses, a console of no known kind: a message and nothing else.
mkdir "$work/empty"
for how in "-u DISPLAY -u WAYLAND_DISPLAY" "-u WAYLAND_DISPLAY DISPLAY=:$(($(cat "$work/display") + 37))"; do
  status=0
  (cd "$work/empty" && exec env $how "$bin" --window 2>"$work/err.txt") || status=$?
  [ "$status" = 1 ] || fail "--window with $how: exit status $status, not 1"
  grep -q "cannot open a window" "$work/err.txt" || fail "--window with $how says: $(cat "$work/err.txt")"
  [ -z "$(ls -A "$work/empty")" ] || fail "--window with $how left files: $(ls -A "$work/empty")"
done
grep -q "DISPLAY=:" "$work/err.txt" || fail "a refused display is not named: $(cat "$work/err.txt")"
status=0
(cd "$work/empty" && exec env KESTROVA_CONSOLE=paper "$bin" 2>"$work/err.txt") || status=$?
[ "$status" = 2 ] && grep -q "KESTROVA_CONSOLE is 'paper'" "$work/err.txt" ||
  fail "KESTROVA_CONSOLE=paper: status $status, $(cat "$work/err.txt")"
echo "window end-to-end: ok"
