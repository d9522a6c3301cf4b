#!/bin/sh
# End-to-end: a data file whose failure text carries terminal control sequences (a trigger another
# tool left in it). The program stops with SQLite's own words, and the text it writes to standard
# error after exit holds no control character: the sequences arrive as visible glyphs.
# Usage: fatal_text_e2e.sh path/to/kestrova path/to/kestrova-gen
set -eu
. "$(dirname "$0")/tmux_harness.sh"
bin=$(absolute "$1")
gen=$(absolute "$2")

(cd "$work" && "$gen" 20 >/dev/null)
words=$(printf 'frozen\033]2;owned\007\033[2Jby the archive')
sqlite3 "$work/LAST.dat" "UPDATE cards SET LAST_KEY = 'zzz' WHERE recno = 1;
  CREATE TRIGGER guard BEFORE UPDATE ON cards BEGIN SELECT RAISE(ABORT, '$words'); END;"
tm -f /dev/null new-session -d -s e2e -x 100 -y 30 -c "$work" "env TERM=tmux-256color sh"
tm send-keys -t e2e "cd '$work' && '$bin' 2>err.txt; echo EXIT=\$?" Enter
wait_for e2e "Program Stop"
wait_for e2e "frozen"
tm send-keys -t e2e Escape
wait_for e2e "EXIT=1"
grep -q "^kestrova: File Error: LAST        : DATA FILE IS DAMAGED: frozen" "$work/err.txt" \
  || fail "standard error lacks SQLite's words: $(cat -v "$work/err.txt")"
grep -q "by the archive" "$work/err.txt" || fail "the rest of the text is lost: $(cat -v "$work/err.txt")"
[ "$(wc -l < "$work/err.txt")" -eq 1 ] || fail "more than one line on standard error"
if tr -d '\n' < "$work/err.txt" | LC_ALL=C grep -q '[[:cntrl:]]'; then
  fail "a control character reached standard error: $(cat -v "$work/err.txt")"
fi
echo "fatal text end-to-end: ok"
