# Bash completion for tavro: its commands, what they take and their options.
# Installed by `make install` as share/bash-completion/completions/tavro.
# Files and folders through bash-completion's _filedir where it is there.
_tavro_files() {
  if declare -F _filedir >/dev/null; then
    _filedir "$@"
  elif [[ "$1" == -d ]]; then
    COMPREPLY=($(compgen -d -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}

_tavro() {
  local cur prev words cword
  if declare -F _init_completion >/dev/null; then
    _init_completion || return
  else
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
    cur="${COMP_WORDS[COMP_CWORD]}"
    prev="${COMP_WORDS[COMP_CWORD - 1]}"
  fi
  local commands="export print check backup journal import undo-posting forecast"
  local reports="quantities percentages type-quantities type-percentages amounts cost-listing
    names transactions-by-job transactions-by-reference"
  local command="" i
  for ((i = 1; i < cword; i++)); do
    case "${words[i]}" in
      -C | --database | --schema) ((i++)) ;;
      -*) ;;
      *) command="${words[i]}"; break ;;
    esac
  done
  case "$prev" in
    -C) _tavro_files -d; return ;;
    --database | --schema) return ;;
    -o) _tavro_files; return ;;
    --format)
      case "$command" in
        export) COMPREPLY=($(compgen -W "csv json" -- "$cur")) ;;
        journal) COMPREPLY=($(compgen -W "text csv json" -- "$cur")) ;;
        forecast) COMPREPLY=($(compgen -W "text csv json html print" -- "$cur")) ;;
      esac
      return ;;
    --type) COMPREPLY=($(compgen -W "E L M S" -- "$cur")); return ;;
  esac
  if [[ -z "$command" ]]; then
    COMPREPLY=($(compgen -W "$commands -C --database --schema --quiet --help --version" -- "$cur"))
    return
  fi
  local options="--help"
  case "$command" in
    export) options+=" --format -o --bom"; [[ $cword -eq $((i + 1)) ]] &&
      { COMPREPLY=($(compgen -W "jobs costs transactions journal" -- "$cur")); return; } ;;
    print) options+=" --job --all-jobs --type --date -o"; [[ $cword -eq $((i + 1)) ]] &&
      { COMPREPLY=($(compgen -W "$reports" -- "$cur")); return; } ;;
    import) options+=" --dry-run --update --create --allow-duplicates --separator --decimal-comma --ignore-column"
      if [[ $cword -eq $((i + 1)) ]]; then
        COMPREPLY=($(compgen -W "jobs costs transactions" -- "$cur")); return
      fi
      [[ "$cur" != -* ]] && { _tavro_files csv; return; } ;;
    backup) options+=" --force"; [[ "$cur" != -* ]] && { _tavro_files -d; return; } ;;
    journal) options+=" --job --item --sub --type --ref --run --format" ;;
    undo-posting) options+=" --run --dry-run" ;;
    forecast) options+=" --job --format -o --output" ;;
  esac
  COMPREPLY=($(compgen -W "$options" -- "$cur"))
}
complete -F _tavro tavro
