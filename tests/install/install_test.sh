#!/bin/sh
# The install rules: `cmake --install` into a prefix, and `make install PREFIX=... DESTDIR=...`, put
# exactly the program, its manual page, the three completions and the README with its pictures in
# their places (no tool); the installed program shows its help and version, reads and writes a card
# file and draws a screen picture from the system's console fonts, holds no path into the source or
# build tree, its manual page shows with man, and bash completes `kestrova ex` from the installed
# completion, which bash-completion (and fish) find by themselves.
# Usage: install_test.sh path/to/build path/to/source
set -eu
PANES=e2e
. "$(dirname "$0")/../e2e/tmux_harness.sh"
build=$(absolute "$1")
source=$(absolute "$2")

expected="bin/kestrova
share/bash-completion/completions/kestrova
share/doc/kestrova/README.md
share/doc/kestrova/docs/browse.png
share/doc/kestrova/docs/form.png
share/doc/kestrova/docs/window.png
share/fish/vendor_completions.d/kestrova.fish
share/man/man1/kestrova.1
share/zsh/vendor-completions/_kestrova"
files_under() { (cd "$1" && find . -type f | sed 's|^\./||' | sort); }

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
[ "$(files_under "$prefix")" = "$expected" ] || fail "cmake --install put: $(files_under "$prefix")"
# The Makefile's install, of the same build (-o build: the build is there already), under DESTDIR.
make -s -C "$source" -o build install BUILD="$build" PREFIX=/opt/kestrova DESTDIR="$work/stage" >/dev/null
[ "$(files_under "$work/stage/opt/kestrova")" = "$expected" ] ||
  fail "make install put: $(cd "$work/stage" && find . -type f)"
[ "$(cd "$work/stage" && find . -type f | grep -vc '^\./opt/kestrova/')" -eq 0 ] || fail "make install wrote outside DESTDIR/PREFIX"

# No path into the trees the program was built from.
for tree in "$source" "$build"; do
  if strings -a "$prefix/bin/kestrova" | grep -qF "$tree"; then fail "the program holds the path $tree"; fi
done

# The installed program, from a directory of its own, on the PATH.
mkdir "$work/elsewhere"
cd "$work/elsewhere"
PATH="$prefix/bin:$PATH"
kestrova --help | grep -q "usage: kestrova" || fail "kestrova --help"
kestrova --version | grep -q "^kestrova " || fail "kestrova --version"
printf 'LAST,FIRST\r\nInstalled,Ida\r\n' >cards.csv
kestrova import cards.csv >/dev/null || fail "the installed program cannot import"
kestrova export csv | grep -q '^Installed,Ida' || fail "the installed program cannot export"
kestrova --screenshot first.png || fail "the installed program cannot picture its screen"
[ "$(head -c 8 first.png | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "the picture is no PNG"

MANWIDTH=80 man -P cat -l "$prefix/share/man/man1/kestrova.1" 2>/dev/null | grep -q "kestrova - a full-screen address card file" ||
  fail "man -l does not show the installed page"

# bash completes from the installed file, which bash-completion finds where it looks for a
# prefix's completions (XDG_DATA_DIRS; ~/.local/share for an install into ~/.local) and loads at the
# first Tab.
tm -f /dev/null new-session -d -s e2e -x 100 -y 20 -c "$work" \
  "env -i TERM=tmux-256color HOME='$work' HISTFILE= PATH='$prefix/bin:/usr/bin:/bin' PS1='$ ' bash --norc --noprofile"
tm send-keys -t e2e "export XDG_DATA_DIRS='$prefix/share:/usr/share'; . /usr/share/bash-completion/bash_completion" Enter
tm send-keys -t e2e "complete -p kestrova 2>/dev/null || echo NOT-\$((1 + 1))-YET" Enter
wait_for e2e "NOT-2-YET"
tm send-keys -t e2e "clear" Enter "kestrova ex" Tab
wait_for e2e "kestrova export"
tm send-keys -t e2e C-u "clear" Enter "complete -p kestrova" Enter
wait_for e2e "complete -F _kestrova kestrova"
# fish finds the prefix's completions through XDG_DATA_DIRS too.
[ "$(env -i HOME="$work" XDG_DATA_DIRS="$prefix/share:/usr/share" PATH="$prefix/bin:/usr/bin:/bin" \
  fish -c "complete -C 'kestrova ex'" | cut -f1)" = export ] || fail "fish does not complete kestrova ex from the prefix"
echo "install: ok"
