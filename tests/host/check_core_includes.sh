#!/usr/bin/env bash
# Fails when a file of host_core includes something of the widget side: a header of src/host/ui,
# of another part of the program than the core and the libraries it links (wire, rules, protocol), or a
# Qt header outside Qt Core, Network and Sql.
#   check_core_includes.sh SRC_DIR QT_HEADERS_DIR FILE...
set -u
src=$(readlink -f "$1")
qt=$2
shift 2
allowed_qt=(QtCore QtNetwork QtSql)
core_dirs=(host/data host/db host/net host/services host/report wire rules protocol)
bad=0
scanned=0

is_allowed_qt_module() {
  local m
  for m in "${allowed_qt[@]}"; do [ "$1" = "$m" ] && return 0; done
  return 1
}

# the Qt module a header belongs to, or nothing when it is not a Qt header
qt_module_of() {
  local name=$1 dir
  case $name in
    Qt*/*) echo "${name%%/*}"; return ;;
  esac
  for dir in "$qt"/Qt*/; do
    [ -e "$dir$name" ] && { basename "$dir"; return; }
  done
}

in_core() {
  local rel=${1#"$src"/} d
  for d in "${core_dirs[@]}"; do
    case $rel in "$d"/*) return 0 ;; esac
  done
  return 1
}

complain() { echo "$1:$2: $3"; bad=1; }

for file in "$@"; do
  file=$(readlink -f "$file")
  case $file in "$src"/*) ;; *) continue ;; esac  # generated files
  in_core "$file" || { complain "$file" 0 "listed in host_core but outside its folders"; continue; }
  scanned=$((scanned + 1))
  n=0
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
    elif ! in_core "$(readlink -f "$target")"; then
      complain "$file" "$n" "\"$name\" is not of the core"
    fi
  done <"$file"
done
[ "$bad" = 0 ] && echo "host_core: $scanned files, no widget-side include"
exit "$bad"
