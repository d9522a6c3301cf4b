#!/bin/sh
# The completions of bash, zsh and fish: commands, options, the formats after export, the values of
# --glyphs, and file names where a file goes. Bash's function is run on a table of command lines and
# checked through `complete -p`, fish answers `complete -C`, and an interactive bash and zsh in tmux
# complete what is typed with Tab. Usage: completion_test.sh path/to/packaging/completions
set -eu
PANES="e2e:bash e2e:zsh"
. "$(dirname "$0")/../e2e/tmux_harness.sh"
completions=$(absolute "$1")
cd "$work"
mkdir folder
touch cards.csv picture.png

# bash: WORDS (with "=" apart, as bash splits "--file=x"), then what the function offers.
bash_offers() {
  bash --norc --noprofile -c '
    # Outside a real completion compopt has nothing to set; the interactive test below uses it.
    compopt() { :; }
    . "$1/kestrova.bash"
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    _kestrova
    [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' sh "$completions" "$@"
}
check_bash() {
  expected=$1
  shift
  got=$(bash_offers "$@")
  [ "$got" = "$expected" ] || fail "bash, after '$*': '$got', not '$expected'"
}
[ "$(bash --norc --noprofile -c ". '$completions/kestrova.bash'; complete -p kestrova")" = "complete -F _kestrova kestrova" ] ||
  fail "bash: complete -p kestrova"
check_bash "export " kestrova ex
check_bash "export find import sync " kestrova ""
check_bash "--database --file --glyphs --help --screenshot --version --window " kestrova --
check_bash "csv vcard " kestrova export ""
check_bash "cards.csv " kestrova export csv ca
check_bash "" kestrova export csv out.csv ""
check_bash "plain unicode " kestrova --glyphs ""
check_bash "unicode " kestrova --glyphs = u
check_bash "folder " kestrova -f fo
check_bash "cards.csv " kestrova --file = ca
check_bash "export " kestrova --file = x.dat --glyphs plain ex
check_bash "--dry-run " kestrova import --d
check_bash "cards.csv " kestrova import --dry-run ca
check_bash "" kestrova find sm
check_bash "--as --version " kestrova export --
check_bash "google outlook " kestrova export --as ""
check_bash "vcard " kestrova export --version 3.0 v
check_bash "cards.csv " kestrova export --as = google csv ca
check_bash "--charset --dry-run " kestrova import --
check_bash "mutt " kestrova find --format ""
check_bash "--address-book --insecure-http --password-command " kestrova sync --

# fish: the line, then the words it offers (without their descriptions).
check_fish() {
  got=$(fish --no-config -c "source '$completions/kestrova.fish'; complete -C '$1'" | cut -f1 | sort | tr '\n' ' ')
  [ "$got" = "$2" ] || fail "fish, after '$1': '$got', not '$2'"
}
check_fish "kestrova ex" "export "
check_fish "kestrova " "export find import sync "
check_fish "kestrova export " "csv vcard "
check_fish "kestrova export csv ca" "cards.csv "
check_fish "kestrova --glyphs " "plain unicode "
check_fish "kestrova -f pic" "picture.png "
check_fish "kestrova import --d" "--dry-run "
check_fish "kestrova sync --i" "--insecure-http "
check_fish "kestrova export --as " "google outlook "

# bash and zsh as a person uses them: the line after Tab.
tm -f /dev/null new-session -d -s e2e -n bash -x 100 -y 20 -c "$work" \
  "env -i TERM=tmux-256color HOME='$work' HISTFILE= PATH=/usr/bin:/bin PS1='$ ' bash --norc --noprofile"
tm new-window -t e2e -n zsh -c "$work" "env -i TERM=tmux-256color HOME='$work' PATH=/usr/bin:/bin zsh -f"
tm send-keys -t e2e:bash ". '$completions/kestrova.bash'" Enter
tm send-keys -t e2e:zsh "fpath=('$completions' \$fpath); autoload -Uz compinit; compinit -u -D; PS1='% '" Enter
for shell in bash zsh; do
  tm send-keys -t "e2e:$shell" "clear" Enter "kestrova ex" Tab
  wait_for "e2e:$shell" "kestrova export"
  tm send-keys -t "e2e:$shell" C-u "clear" Enter "kestrova export " Tab Tab
  wait_for "e2e:$shell" "csv"
  wait_for "e2e:$shell" "vcard"
  tm send-keys -t "e2e:$shell" C-u "clear" Enter "kestrova --file=ca" Tab
  wait_for "e2e:$shell" "kestrova --file=cards.csv"
  tm send-keys -t "e2e:$shell" C-u
done
echo "completion: ok"
