# bash completion of kestrova: its commands and options, the formats after export, file names where
# a file goes. Installed as share/bash-completion/completions/kestrova, where bash-completion loads it
# when kestrova is first completed; it needs nothing of bash-completion itself.

_kestrova() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local IFS=$'\n'
  COMPREPLY=()
  # "--file=x" reaches a completion as "--file" "=" "x".
  if [[ $cur == = ]]; then
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    cur=
  elif [[ $prev == = ]]; then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  case $prev in
    -f | --file | --screenshot)
      compopt -o filenames
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    --glyphs)
      COMPREPLY=($(compgen -W $'unicode\nplain' -- "$cur"))
      return
      ;;
    --as)
      COMPREPLY=($(compgen -W $'google\noutlook' -- "$cur"))
      return
      ;;
    --format)
      COMPREPLY=($(compgen -W 'mutt' -- "$cur"))
      return
      ;;
    --password-command)
      COMPREPLY=($(compgen -c -- "$cur"))
      return
      ;;
    --database | --version | --charset | --address-book)
      return
      ;;
  esac

  # The command is the first word after the options and their values; `words` counts the command's
  # own words before the one being completed.
  local i command= words=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    local word=${COMP_WORDS[i]}
    if [[ -z $command ]]; then
      case $word in
        -f | --file | --screenshot | --glyphs | --database)
          [[ ${COMP_WORDS[i + 1]} == = ]] && ((i++))
          ((i++))
          ;;
        -*) ;;
        *) command=$word ;;
      esac
    else
      case $word in
        --version | --as | --charset | --format | --address-book | --password-command)
          [[ ${COMP_WORDS[i + 1]} == = ]] && ((i++))
          ((i++))
          ;;
        -*) ;;
        *) ((words++)) ;;
      esac
    fi
  done

  case $command in
    '')
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W $'-h\n--help\n--version\n-f\n--file\n--database\n--glyphs\n--screenshot\n--window' -- "$cur"))
      else
        COMPREPLY=($(compgen -W $'export\nimport\nfind\nsync' -- "$cur"))
      fi
      ;;
    export)
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W $'--version\n--as' -- "$cur"))
      elif ((words == 0)); then
        COMPREPLY=($(compgen -W $'vcard\ncsv' -- "$cur"))
      elif ((words == 1)); then
        compopt -o filenames
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      ;;
    import)
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W $'--dry-run\n--charset' -- "$cur"))
      else
        compopt -o filenames
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      ;;
    find)
      [[ $cur == -* ]] && COMPREPLY=($(compgen -W '--format' -- "$cur"))
      ;;
    sync)
      [[ $cur == -* ]] && COMPREPLY=($(compgen -W $'--address-book\n--password-command\n--insecure-http' -- "$cur"))
      ;;
  esac
}
complete -F _kestrova kestrova
