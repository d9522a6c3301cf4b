#!/bin/sh
# End-to-end: other programs read what Kestrova writes. vobject (Python) reads and validates the
# vCard export, 4.0 and 3.0; abook's converter takes a card's work phone, home phone and fax from
# it; Python's csv module reads the Google and Outlook columns; mutt's query (in tmux, with a
# throwaway muttrc) puts a real address into To:. Usage: peers_e2e.sh path/to/kestrova SAMPLES_DIR
set -eu
PANES="peers"
. "$(dirname "$0")/tmux_harness.sh"
bin=$(absolute "$1")
samples=$(absolute "$2")
python=/usr/bin/python3
for peer in abook mutt; do command -v "$peer" >/dev/null || fail "$peer is not installed (tools/install-deps)"; done
"$python" -c "import vobject" || fail "python3-vobject is not installed (tools/install-deps)"

cd "$work"
# Cards made as the form makes them (nothing kept beside them), and real files' shapes.
printf 'LAST,FIRST,STREET,CITY,STATE,ZIP,PHONE1,PHONE2,FAX,SECRETARY,NOTES\r\n' > own.csv
printf 'Lovelace,Ada,12 Elm Street,Boston,MA,02110,(617)-555-0100,(617)-555-0111,(617)-555-0199,Tom,Analyst\r\n' >> own.csv
printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lovelace;Ada;;;\r\nEMAIL;TYPE=work:ada@example.org\r\nORG:Engines Ltd\r\nEND:VCARD\r\n' > mail.vcf
"$bin" import own.csv >/dev/null || fail "import of own.csv"
"$bin" import "$samples"/*.vcf "$samples"/*.csv >/dev/null || fail "import of the samples"
"$bin" import mail.vcf >/dev/null || fail "import of mail.vcf"
cards=$("$bin" export csv | tail -n +2 | wc -l)

# vobject: every card, validated, in both versions.
for version in 4.0 3.0; do
  "$bin" export vcard --version "$version" "cards-$version.vcf" || fail "export vcard --version $version"
  read=$("$python" -c "
import sys, vobject
print(sum(1 for card in vobject.readComponents(open(sys.argv[1], encoding='utf-8').read(), validate=True)))
" "cards-$version.vcf") || fail "vobject refuses the $version export"
  [ "$read" -eq "$cards" ] || fail "vobject read $read of $cards cards ($version)"
done

# abook: the phones of a card the form made arrive as its work phone, home phone and fax.
abook --convert --informat vcard --infile cards-4.0.vcf --outformat abook --outfile abook.txt ||
  fail "abook's converter refuses the export"
awk '/^name=Ada Lovelace$/ { on = 1 } /^\[/ { on = 0 } on' abook.txt > ada.txt
for want in "workphone=(617) 555-0100" "phone=(617) 555-0111" "fax=(617) 555-0199" "address=12 Elm Street" "city=Boston"; do
  grep -qxF "$want" ada.txt || { cat abook.txt >&2; fail "abook lacks '$want'"; }
done

# Python's csv module: Google's and Outlook's columns, the e-mail address kept beside the card.
for as in google outlook; do
  "$bin" export csv --as "$as" "$as.csv" || fail "export csv --as $as"
  "$python" -c "
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1], encoding='utf-8', newline='')))
email = 'E-mail 1 - Value' if sys.argv[2] == 'google' else 'E-mail Address'
last = 'Family Name' if sys.argv[2] == 'google' else 'Last Name'
assert len(rows) == int(sys.argv[3]), len(rows)
assert any(r[last] == 'Lovelace' and r[email] == 'ada@example.org' for r in rows), rows
" "$as.csv" "$as" "$cards" || fail "Python's csv module reads the $as export otherwise"
done

# mutt: the query completes a name in To: to a real address.
: > empty.mbox
cat > muttrc <<RC
set query_command = "cd '$work' && '$bin' find --format mutt '%s'"
set spoolfile = "$work/empty.mbox"
set folder = "$work"
set record = ""
RC
tm -f /dev/null new-session -d -s peers -x 100 -y 30 -c "$work" "env TERM=screen mutt -n -F '$work/muttrc' -f '$work/empty.mbox'"
wait_for peers "Mutt:"
tm send-keys -t peers m
wait_for peers "To:"
tm send-keys -t peers lovelace C-t
wait_for peers "To: Ada Lovelace <ada@example.org>"
echo "peers end-to-end: ok"
