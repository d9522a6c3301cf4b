#!/bin/sh
# End-to-end: the data file stays whole however the program is started and whatever name it is reached
# by. Started with its standard streams closed, the program's own report and messages never land in
# the file (SQLite takes no descriptor below 3 for it); reached through a symbolic link, the log and
# shared memory are kept beside the real file, so programs using either name share them; a new file
# has one name once it is made. Usage: data_file_e2e.sh path/to/kestrova
set -eu
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d /tmp/kestrova-e2e.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "data file end-to-end: $*" >&2
  exit 1
}
whole() { [ "$(sqlite3 "$1" 'PRAGMA integrity_check')" = ok ] || fail "$1 is damaged"; }
cards_in() { sqlite3 "$1" 'SELECT count(*) FROM cards'; }
# A CSV file of $2 cards whose notes begin with $1.
cards_file() {
  printf 'LAST,FIRST,NOTES\r\n'
  i=0
  while [ "$i" -lt "$2" ]; do
    printf 'Name%s,First,%s-%s\r\n' $((i % 97)) "$1" "$i"
    i=$((i + 1))
  done
}

# A new file made by the import has one name, and nothing is left beside it.
mkdir "$work/closed"
cd "$work/closed"
cards_file closed 2 >cards.csv
"$bin" import cards.csv >/dev/null
[ "$(stat -c %h LAST.dat)" -eq 1 ] || fail "the new file has more than one name"
[ "$(ls | tr '\n' ' ')" = "LAST.dat cards.csv " ] || fail "files left beside the new one: $(ls)"

# Standard streams closed: the report cannot be written, but the cards are, and the file is whole.
"$bin" import cards.csv <&- >&- 2>&- || true
"$bin" find closed <&- >&- 2>&- || true
"$bin" export csv out.csv <&- >&- 2>&- || true
whole LAST.dat
[ "$(cards_in LAST.dat)" -eq 4 ] || fail "with the standard streams closed: $(cards_in LAST.dat) cards, not 4"
[ "$(grep -c closed- out.csv)" -eq 4 ] || fail "the export made with closed streams does not hold the 4 cards"

# Two imports at once, one through a symbolic link and one by the real name: one log between them.
mkdir "$work/real" "$work/link"
cd "$work/real"
cards_file real 3000 >"$work/real.csv"
cards_file link 3000 >"$work/link.csv"
"$bin" import "$work/closed/cards.csv" >/dev/null
ln -s "$work/real/LAST.dat" "$work/link/LAST.dat"
(cd "$work/link" && "$bin" import "$work/link.csv" >/dev/null) &
through_link=$!
"$bin" import "$work/real.csv" >/dev/null &
by_name=$!
while kill -0 "$through_link" 2>/dev/null || kill -0 "$by_name" 2>/dev/null; do
  [ "$(ls "$work/link")" = LAST.dat ] || fail "side files beside the link: $(ls "$work/link")"
  sleep 0.02
done
wait "$through_link" || fail "the import through the link failed"
wait "$by_name" || fail "the import by the real name failed"
whole LAST.dat
[ "$(cards_in LAST.dat)" -eq 6002 ] || fail "after both imports: $(cards_in LAST.dat) cards, not 6002"
echo "data file end-to-end: ok"
