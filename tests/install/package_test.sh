#!/bin/sh
# The Debian package: CPack makes a .deb of the build whose dependencies name the C library (found
# by dpkg-shlibdeps) and the console fonts, and which recommends libpq and SDL2; it holds exactly
# the files an install into /usr puts under DESTDIR; dpkg installs it into a throwaway root, where
# the installed kestrova shows its version and exports a card file and the completions lie where
# bash, zsh and fish look for them; and dpkg removes it again without a trace.
# Usage: package_test.sh path/to/build
set -eu
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "package: $*" >&2
  exit 1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 || fail "cpack: $(cat "$work/cpack.log")"
deb=$(ls "$work"/out/kestrova_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in *libc6*) ;; *) fail "no dependency on the C library: $depends" ;; esac
case "$depends" in *console-setup-linux*) ;; *) fail "no dependency on the console fonts: $depends" ;; esac
# The libraries opened only for a database or a window are recommended.
recommends=$(dpkg-deb -f "$deb" Recommends)
case "$recommends" in *libpq5*libsdl2-2.0-0*) ;; *) fail "libpq5 and libsdl2-2.0-0 are not recommended: $recommends" ;; esac

DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >/dev/null
listed() { sed 's|^\./||; s|/$||' | grep -v '^$' | sort; }
in_package=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | listed)
staged=$(cd "$work/stage" && find . -mindepth 1 | listed)
[ "$in_package" = "$staged" ] || fail "the package and the install differ: $(printf '%s\n' "$in_package" "$staged" | sort | uniq -u)"

root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The throwaway root holds no C library package: its dependencies are the host's.
dpkg --root="$root" --force-depends --force-not-root -i "$deb" >"$work/dpkg.log" 2>&1 || fail "dpkg -i: $(cat "$work/dpkg.log")"
"$root/usr/bin/kestrova" --version | grep -q "^kestrova " || fail "the installed kestrova --version"
# Each completion lies where this system's shell looks for it.
looks_in() { printf '%s\n' "$2" | grep -qx "$3" || fail "$1 does not look in $3"; }
looks_in bash "$(pkg-config --variable=completionsdir bash-completion)" /usr/share/bash-completion/completions
looks_in zsh "$(zsh -f -c 'print -l $fpath')" /usr/share/zsh/vendor-completions
looks_in fish "$(HOME="$work" fish -c 'string join \n $fish_complete_path')" /usr/share/fish/vendor_completions.d
for file in bash-completion/completions/kestrova zsh/vendor-completions/_kestrova fish/vendor_completions.d/kestrova.fish; do
  [ -f "$root/usr/share/$file" ] || fail "no /usr/share/$file in the package"
done
mkdir "$work/cards"
cd "$work/cards"
printf 'LAST,FIRST\r\nPackaged,Paula\r\n' >cards.csv
"$root/usr/bin/kestrova" import cards.csv >/dev/null || fail "the installed kestrova cannot import"
"$root/usr/bin/kestrova" export vcard | grep -q '^FN:Paula Packaged' || fail "the installed kestrova export"
dpkg --root="$root" --force-not-root -r kestrova >"$work/dpkg.log" 2>&1 || fail "dpkg -r: $(cat "$work/dpkg.log")"
[ -z "$(cd "$root" && find usr -type f 2>/dev/null)" ] || fail "files left after removal: $(cd "$root" && find usr -type f)"
echo "package: ok"
