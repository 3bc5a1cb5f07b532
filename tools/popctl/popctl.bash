# bash completion for popctl.
#
# Commands and options are read from the --help of the popctl being
# completed, so they follow the version installed. Help is printed before
# any command runs: completing changes nothing on disk.

# _popctl_read_help PROGRAM [COMMAND...]: parses the help of that command
# level into _popctl_commands, _popctl_options and _popctl_valued (the
# options that take a value).
_popctl_read_help() {
  _popctl_commands=() _popctl_options=() _popctl_valued=()
  local line names name
  # An option: its names, and one blank and an upper-case type (TEXT, INT)
  # when it takes a value; the description comes after more blanks.
  local option_re='^[[:space:]]+(-[^[:space:]]+)( ([A-Z][-A-Z:_]*))?([[:space:]]|$)'
  # A command: two blanks, a lower-case name, then two blanks and its
  # description or nothing (examples, exit codes and wrapped text differ).
  local command_re='^  ([a-z][-a-z0-9]*)(  .*)?$'
  while IFS= read -r line; do
    if [[ $line =~ $option_re ]]; then
      names=${BASH_REMATCH[1]}
      for name in ${names//,/ }; do
        [[ $name == -* ]] || continue
        _popctl_options+=("$name")
        [[ -n ${BASH_REMATCH[3]} ]] && _popctl_valued+=("$name")
      done
    elif [[ $line =~ $command_re ]]; then
      _popctl_commands+=("${BASH_REMATCH[1]}")
    fi
  done < <("$@" --help 2>/dev/null)
}

# _popctl_in WORD LIST...: whether WORD is one of LIST.
_popctl_in() {
  local word=$1 item
  shift
  for item; do [[ $item == "$word" ]] && return 0; done
  return 1
}

_popctl() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local level=("${COMP_WORDS[0]}") i word
  _popctl_read_help "${level[@]}"
  # Walk down the commands given so far, past options and their values.
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ $word == -* ]]; then
      _popctl_in "$word" "${_popctl_valued[@]}" && ((i++))
    elif _popctl_in "$word" "${_popctl_commands[@]}"; then
      level+=("$word")
      _popctl_read_help "${level[@]}"
    fi
  done
  COMPREPLY=()
  if [[ $prev == -* ]] && _popctl_in "$prev" "${_popctl_valued[@]}"; then
    case $prev in
      --html | --file) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
      --root) mapfile -t COMPREPLY < <(compgen -d -- "$cur") ;;
    esac
    return 0
  fi
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "${_popctl_options[*]}" -- "$cur")
  elif ((${#_popctl_commands[@]} > 0)); then
    mapfile -t COMPREPLY < <(compgen -W "${_popctl_commands[*]}" -- "$cur")
  elif [[ ${level[*]:1} == "whitelist pack" || ${level[*]:1} == "whitelist unpack" ]]; then
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
  return 0
}

complete -o filenames -F _popctl popctl
