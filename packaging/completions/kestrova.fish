# fish completion of kestrova: its commands and options, the formats after export, file names where
# a file goes. Installed as share/fish/vendor_completions.d/kestrova.fish.

set -l commands export import find sync
set -l before_command "not __fish_seen_subcommand_from $commands"

complete -c kestrova -f
complete -c kestrova -n $before_command -a export -d 'Write every card as vCard or CSV'
complete -c kestrova -n $before_command -a import -d 'Add the contacts of vCard and CSV files'
complete -c kestrova -n $before_command -a find -d 'List the cards holding a text'
complete -c kestrova -n $before_command -a sync -d 'Exchange cards with a CardDAV address book'

complete -c kestrova -n $before_command -s h -l help -d 'Show the commands and options'
complete -c kestrova -n $before_command -l version -d 'Show the version and the data-file format'
complete -c kestrova -n $before_command -s f -l file -r -F -d 'The address card file instead of ./LAST.dat'
complete -c kestrova -n $before_command -l database -x -d 'Keep the card file in a PostgreSQL database'
complete -c kestrova -n $before_command -l glyphs -x -a 'unicode plain' -d "How the screen's redefined characters are shown"
complete -c kestrova -n $before_command -l screenshot -r -F -d 'Write the first screen to a PNG file and stop'
complete -c kestrova -n $before_command -l window -d 'Show the full screen in a window of its own'

complete -c kestrova -n '__fish_seen_subcommand_from export; and not __fish_seen_subcommand_from vcard csv' -a 'vcard csv'
complete -c kestrova -n '__fish_seen_subcommand_from export; and __fish_seen_subcommand_from vcard csv' -F
complete -c kestrova -n '__fish_seen_subcommand_from import' -F
complete -c kestrova -n '__fish_seen_subcommand_from import' -l dry-run -d 'Report without writing'
complete -c kestrova -n '__fish_seen_subcommand_from import' -l charset -x -d "The files' character set"
complete -c kestrova -n '__fish_seen_subcommand_from export' -l version -x -a '4.0 3.0' -d 'The vCard version'
complete -c kestrova -n '__fish_seen_subcommand_from export' -l as -x -a 'google outlook' -d 'The CSV columns of another program'
complete -c kestrova -n '__fish_seen_subcommand_from find' -l format -x -a 'mutt' -d 'The output for a mail program'
complete -c kestrova -n '__fish_seen_subcommand_from sync' -l address-book -x -d 'The address book of this name'
complete -c kestrova -n '__fish_seen_subcommand_from sync' -l password-command -x -a '(__fish_complete_command)' -d 'Command that prints the password'
complete -c kestrova -n '__fish_seen_subcommand_from sync' -l insecure-http -d 'Allow plain http to another machine'
