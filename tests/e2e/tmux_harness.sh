# Shared by the end-to-end scripts (sourced, not run): a private tmux server in a fresh working
# directory, removed again on exit, and a wait for text on a pane. Sets `work`; defines tm, fail and
# wait_for and screen_text. PANES names the panes that fail() shows.
work=$(mktemp -d)
# The program follows the locale and picks its glyph mode by the terminal: the scripts read the
# screen of a UTF-8 locale in the unicode mode, whatever the machine's environment.
export LC_ALL=C.UTF-8 KESTROVA_GLYPHS=unicode
unset XTERM_VERSION
sock="kestrova-e2e-$$"
PANES=${PANES:-e2e}
tm() { tmux -L "$sock" "$@"; }
cleanup() { tm kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT INT TERM

# absolute PATH: the path made absolute, so it still holds after a cd.
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }

fail() {
  echo "FAIL: $1" >&2
  for pane in $PANES; do screen_text "$pane" >&2 || true; done
  exit 1
}

# screen_text PANE: the pane's text as a person reads it: the small capitals the program shows for
# lower-case letters are read as those letters.
screen_text() {
  tm capture-pane -p -t "$1" | sed -e 's/ᴀ/a/g; s/ʙ/b/g; s/ᴄ/c/g; s/ᴅ/d/g; s/ᴇ/e/g; s/ꜰ/f/g; s/ɢ/g/g; s/ʜ/h/g' \
    -e 's/ɪ/i/g; s/ᴊ/j/g; s/ᴋ/k/g; s/ʟ/l/g; s/ᴍ/m/g; s/ɴ/n/g; s/ᴏ/o/g; s/ᴘ/p/g; s/ꞯ/q/g; s/ʀ/r/g; s/ꜱ/s/g' \
    -e 's/ᴛ/t/g; s/ᴜ/u/g; s/ᴠ/v/g; s/ᴡ/w/g; s/ʏ/y/g; s/ᴢ/z/g'
}

# wait_for PANE TEXT [absent]: waits up to 10 s until the pane shows (or no longer shows) TEXT.
wait_for() {
  i=0
  while [ $i -lt 100 ]; do
    if screen_text "$1" | grep -qF -- "$2"; then
      [ "${3:-}" = absent ] || return 0
    else
      [ "${3:-}" = absent ] && return 0
    fi
    sleep 0.1
    i=$((i + 1))
  done
  fail "pane $1: waiting for '$2' ${3:-}"
}
