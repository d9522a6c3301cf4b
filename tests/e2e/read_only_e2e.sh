#!/bin/sh
# End-to-end: a card file the user may read but not write, as an ordinary user (nobody, when the
# tests run as root): a file without write permission, and one in a directory without it. find and
# export work, an import is refused with a message naming the file, and in the full screen the
# browse, the locator and help work while a store says READ ONLY and keeps the card; the file's
# bytes and the directory's listing are as they were. Then, as root can, with a station that writes
# the file open beside the reader: the reader sees its card, and no -wal or -shm stays behind.
# Usage: read_only_e2e.sh kestrova kestrova-gen
set -eu
. "$(dirname "$0")/tmux_harness.sh"
bin=$(absolute "$1")
gen=$(absolute "$2")
if [ "$(id -u)" -eq 0 ]; then
  as_user="setpriv --reuid=nobody --regid=nogroup --clear-groups"
else
  as_user=""
fi
# The ordinary user reaches the work directory, but keeps no glyph cache.
chmod 755 "$work"
printf 'LAST,FIRST\r\nNewcomer,Nina\r\n' >"$work/new.csv"
chmod 644 "$work/new.csv"

state() { (cd "$1" && ls -a && sha256sum LAST.dat); }

for kind in file directory; do
  dir="$work/$kind"
  mkdir "$dir"
  (cd "$dir" && "$gen" 30 >/dev/null)
  if [ "$kind" = file ]; then
    chmod 444 "$dir/LAST.dat"
    chmod 777 "$dir"
  else
    chmod 666 "$dir/LAST.dat"
    chmod 555 "$dir"
  fi
  before=$(state "$dir")
  first=$(sqlite3 "file:$dir/LAST.dat?immutable=1" 'SELECT LAST FROM cards ORDER BY LAST_KEY, recno LIMIT 1')
  run() { (cd "$dir" && env -u XDG_CACHE_HOME HOME=/nonexistent $as_user "$bin" "$@"); }

  run find "$first" >"$work/found" || fail "$kind: find failed"
  grep -q "$first" "$work/found" || fail "$kind: find did not find $first"
  [ "$(run export csv | wc -l)" -eq 31 ] || fail "$kind: the export does not hold the 30 cards"
  if run import "$work/new.csv" 2>"$work/err"; then fail "$kind: the import succeeded"; fi
  grep -q "LAST.dat: FILE IS READ-ONLY (error 92) (nothing imported)" "$work/err" ||
    fail "$kind: the import's message: $(cat "$work/err")"

  tm -f /dev/null new-session -d -s e2e -x 100 -y 30 -c "$dir" "env TERM=tmux-256color sh"
  tm send-keys -t e2e "env -u XDG_CACHE_HOME HOME=/nonexistent $as_user '$bin'; echo EXIT=\$?" Enter
  wait_for e2e "Find:"
  wait_for e2e "$first"
  tm send-keys -t e2e F1
  wait_for e2e "Card list"
  tm send-keys -t e2e Escape
  wait_for e2e "Card list" absent
  # The locator, then a change on the form.
  last=$(sqlite3 "file:$dir/LAST.dat?immutable=1" 'SELECT LAST FROM cards ORDER BY LAST_KEY DESC, recno DESC LIMIT 1')
  tm send-keys -t e2e -l "$last"
  wait_for e2e "Last: $last"
  tm send-keys -t e2e Enter
  wait_for e2e "Cancel"
  tm send-keys -t e2e -l "Qq"
  tm send-keys -t e2e F2
  wait_for e2e "READ ONLY: card not stored"
  tm send-keys -t e2e F7
  wait_for e2e "Cancel" absent
  tm send-keys -t e2e Escape
  wait_for e2e "EXIT=0"
  tm kill-server
  [ "$(state "$dir")" = "$before" ] || fail "$kind: the file or the directory changed: $(state "$dir")"
done

# A station that may write (root) has the file open beside the ordinary user: the reader sees the card
# the station stores, and the station, leaving first, takes its -wal and -shm along, as when alone.
if [ -n "$as_user" ]; then
  PANES="e2e:station e2e:reader"
  dir="$work/shared"
  mkdir "$dir"
  (cd "$dir" && "$gen" 30 >/dev/null)
  chmod 644 "$dir/LAST.dat"
  chmod 755 "$dir"
  tm -f /dev/null new-session -d -s e2e -n station -x 100 -y 30 -c "$dir" "env TERM=tmux-256color sh"
  tm new-window -d -t e2e -n reader -c "$dir" "env TERM=tmux-256color sh"
  tm send-keys -t e2e:station "'$bin'; echo EXIT=\$?" Enter
  wait_for e2e:station "Find:"
  [ "$(cd "$dir" && ls)" = "$(printf 'LAST.dat\nLAST.dat-shm\nLAST.dat-wal')" ] || fail "the station's files: $(ls "$dir")"
  tm send-keys -t e2e:reader "env -u XDG_CACHE_HOME HOME=/nonexistent $as_user '$bin'; echo EXIT=\$?" Enter
  wait_for e2e:reader "Find:"
  tm send-keys -t e2e:station IC
  wait_for e2e:station "Cancel"
  tm send-keys -t e2e:station -l "Aaberg"
  tm send-keys -t e2e:station F2
  wait_for e2e:station "Cancel" absent
  tm send-keys -t e2e:reader -l "Aab"
  wait_for e2e:reader "Aaberg"
  tm send-keys -t e2e:station Escape
  wait_for e2e:station "EXIT=0"
  [ "$(cd "$dir" && ls -a | tr '\n' ' ')" = ". .. LAST.dat " ] || fail "left beside the file while the reader has it open: $(ls -a "$dir")"
  tm send-keys -t e2e:reader Enter
  wait_for e2e:reader "Cancel"
  tm send-keys -t e2e:reader -l "Qq"
  tm send-keys -t e2e:reader F2
  wait_for e2e:reader "READ ONLY: card not stored"
  tm send-keys -t e2e:reader F7
  wait_for e2e:reader "Cancel" absent
  tm send-keys -t e2e:reader Escape
  wait_for e2e:reader "EXIT=0"
  [ "$(cd "$dir" && ls -a | tr '\n' ' ')" = ". .. LAST.dat " ] || fail "left beside the file by the reader: $(ls -a "$dir")"
  [ "$(sqlite3 "file:$dir/LAST.dat?immutable=1" "SELECT count(*) FROM cards WHERE LAST = 'Aaberg'")" = 1 ] ||
    fail "the station's card is not in the file"
  tm kill-server
fi
echo "read-only end-to-end: ok"
