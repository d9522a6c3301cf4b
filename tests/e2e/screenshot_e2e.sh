#!/bin/sh
# End-to-end: pictures of the screen. `kestrova --screenshot FILE.png` writes the start screen as a
# 640 x 400 PNG without a terminal; in a real terminal (tmux) F12 writes the next free
# kestrova-N.png, says so below the screen, takes the note down again, and the program goes on.
# A device or a pipe named as the picture is written in place.
# Usage: screenshot_e2e.sh path/to/kestrova path/to/kestrova-gen
set -eu
. "$(dirname "$0")/tmux_harness.sh"
bin=$(absolute "$1")
gen=$(absolute "$2")

# The PNG signature, then the IHDR chunk: width and height as 4-byte big-endian numbers.
png_size() { od -An -tx1 -j16 -N8 "$1" | tr -d ' \n'; }
is_png() { [ "$(od -An -tx1 -N8 "$1" | tr -d ' \n')" = "89504e470d0a1a0a" ]; }

(cd "$work" && "$gen" 40 >/dev/null)
(cd "$work" && "$bin" --screenshot start.png) || fail "--screenshot failed"
is_png "$work/start.png" || fail "start.png is no PNG"
[ "$(png_size "$work/start.png")" = "0000028000000190" ] || fail "start.png is not 640 x 400"
if (cd "$work" && "$bin" --screenshot 2>/dev/null); then fail "--screenshot without a file succeeded"; fi
if (cd "$work" && "$bin" --screenshot "$work/no-such-dir/x.png" 2>"$work/err.txt"); then
  fail "a picture into a missing directory succeeded"
fi
grep -q "no-such-dir/x.png" "$work/err.txt" || fail "the message does not name the file: $(cat "$work/err.txt")"

# Never over the address file, by whatever name.
ln "$work/LAST.dat" "$work/hard.png"
for name in LAST.dat ./LAST.dat LAST.dat-wal hard.png; do
  before=$(cksum <"$work/LAST.dat")
  if (cd "$work" && "$bin" --screenshot "$name" 2>"$work/err.txt"); then fail "a picture went to $name"; fi
  grep -q "$name: is the address file LAST.dat or one of its own files" "$work/err.txt" ||
    fail "no message for $name: $(cat "$work/err.txt")"
  [ "$(cksum <"$work/LAST.dat")" = "$before" ] || fail "LAST.dat was written by a picture to $name"
done
rm "$work/hard.png"

# A device or a pipe is written in place, never replaced by a file, and a failed write is an error.
# The full device is one of this test's own where it may make one, so a fault harms no device of the
# machine.
if mknod "$work/full" c 1 7 2>/dev/null; then full="$work/full"; else full=/dev/full; fi
if (cd "$work" && "$bin" --screenshot "$full" 2>"$work/err.txt"); then fail "a picture into a full device succeeded"; fi
grep -q "cannot write $full: No space left on device" "$work/err.txt" || fail "no message: $(cat "$work/err.txt")"
[ -c "$full" ] || fail "$full was replaced"
mkfifo "$work/pipe.png"
ln "$work/pipe.png" "$work/pipe-link"
cat "$work/pipe.png" >"$work/piped.png" &
(cd "$work" && "$bin" --screenshot pipe.png) || fail "--screenshot into a pipe failed"
if [ ! -p "$work/pipe.png" ]; then
  : >"$work/pipe-link"  # lets the reader go
  wait
  fail "the pipe was replaced"
fi
wait
is_png "$work/piped.png" || fail "the pipe's reader got no PNG"

tm -f /dev/null new-session -d -s e2e -x 100 -y 30 -c "$work" "env TERM=tmux-256color sh"
tm send-keys -t e2e "cd '$work' && '$bin'; echo EXIT=\$?" Enter
wait_for e2e "Last:"
tm send-keys -t e2e F12
wait_for e2e "Screen saved to kestrova-1.png"
is_png "$work/kestrova-1.png" || fail "kestrova-1.png is no PNG"
tm send-keys -t e2e F12
wait_for e2e "Screen saved to kestrova-2.png"
wait_for e2e "Screen saved to" absent
# The key reached no screen: the browse still answers as before.
tm send-keys -t e2e Down
wait_for e2e "Find:"
tm send-keys -t e2e Escape
wait_for e2e "EXIT=0"
echo "screenshot end-to-end: ok"
