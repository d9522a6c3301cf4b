#!/bin/sh
# The manual page: mandoc finds nothing to say of it, man shows it without a warning, and it names
# every command and option that `kestrova --help` lists and every environment variable the program
# reads. Usage: manual_test.sh path/to/kestrova.1 path/to/kestrova
set -eu
page=$1
bin=$2
fail() {
  echo "manual: $*" >&2
  exit 1
}
lint=$(mandoc -Tlint "$page" 2>&1) || fail "mandoc -Tlint: $lint"
[ -z "$lint" ] || fail "mandoc -Tlint: $lint"
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man cannot show it"
[ -z "$warnings" ] || fail "man --warnings: $warnings"
shown=$(MANWIDTH=200 man -l "$page" 2>/dev/null)
# The words of --help that are options, and the commands it lists.
for word in $("$bin" --help | grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u) export import find sync; do
  printf '%s\n' "$shown" | grep -qE -- "(^|[^a-z-])$word([^a-z-]|\$)" || fail "does not name $word"
done
for variable in KESTROVA_FILE KESTROVA_DATABASE KESTROVA_GLYPHS KESTROVA_PASSWORD ESCDELAY PGPASSFILE XDG_CACHE_HOME; do
  printf '%s\n' "$shown" | grep -q "$variable" || fail "does not name $variable"
done
for section in COMMANDS OPTIONS "THE CARD LIST" "THE CARD FORM" "EXIT STATUS" ENVIRONMENT FILES; do
  printf '%s\n' "$shown" | grep -q "^$section" || fail "has no section $section"
done
echo "manual: ok"
