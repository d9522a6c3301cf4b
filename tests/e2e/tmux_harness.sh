# Shared by the end-to-end scripts (sourced, not run): a private tmux server in a fresh working
# directory, removed again on exit, and a wait for text on a pane. Sets `work`; defines tm, fail and
# wait_for. PANES names the panes that fail() shows.
work=$(mktemp -d)
sock="kestrova-e2e-$$"
PANES=${PANES:-e2e}
tm() { tmux -L "$sock" "$@"; }
cleanup() { tm kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT INT TERM

# absolute PATH: the path made absolute, so it still holds after a cd.
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }

fail() {
  echo "FAIL: $1" >&2
  for pane in $PANES; do tm capture-pane -p -t "$pane" >&2 || true; done
  exit 1
}

# wait_for PANE TEXT [absent]: waits up to 10 s until the pane shows (or no longer shows) TEXT.
wait_for() {
  i=0
  while [ $i -lt 100 ]; do
    if tm capture-pane -p -t "$1" | grep -qF -- "$2"; then
      [ "${3:-}" = absent ] || return 0
    else
      [ "${3:-}" = absent ] && return 0
    fi
    sleep 0.1
    i=$((i + 1))
  done
  fail "pane $1: waiting for '$2' ${3:-}"
}
