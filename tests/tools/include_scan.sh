# What the include checks share (sourced): set src and qt, define check_local, then call
# scan_includes FILE for each file. A Qt header outside Qt Core, Network and Sql is refused
# here; check_local FILE LINE NAME TARGET judges each include of the program's own files
# (TARGET is the included file's full path). complain marks the run as failed.
allowed_qt=(QtCore QtNetwork QtSql)
bad=0

# the Qt module a header belongs to, or nothing when it is not a Qt header
qt_module_of() {
  local header=$1 dir
  case $header in
    Qt*/*) echo "${header%%/*}"; return ;;
  esac
  for dir in "$qt"/Qt*/; do
    [ -e "$dir$header" ] && { basename "$dir"; return; }
  done
}

is_allowed_qt_module() {
  local m
  for m in "${allowed_qt[@]}"; do [ "$1" = "$m" ] && return 0; done
  return 1
}

complain() { echo "$1:$2: $3"; bad=1; }

scan_includes() {
  local file=$1 n=0 line kind name module target
  while IFS= read -r line; do
    n=$((n + 1))
    [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*([\<\"])([^\>\"]+)[\>\"] ]] || continue
    kind=${BASH_REMATCH[1]} name=${BASH_REMATCH[2]}
    if [ "$kind" = '<' ]; then
      module=$(qt_module_of "$name")
      if [ -n "$module" ] && ! is_allowed_qt_module "$module"; then
        complain "$file" "$n" "<$name> is of $module"
      fi
      continue
    fi
    target=$(dirname "$file")/$name
    [ -e "$target" ] || target=$src/$name
    if [ ! -e "$target" ]; then
      complain "$file" "$n" "\"$name\" not found"
    else
      check_local "$file" "$n" "$name" "$(readlink -f "$target")"
    fi
  done <"$file"
}
