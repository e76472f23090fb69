#!/usr/bin/env bash
# Fails when a file of host_core includes something of the widget side: a header of src/host/ui,
# of another part of the program than the core and the libraries it links (wire, rules), or a
# Qt header outside Qt Core, Network and Sql. Inside the core, folders include only their own
# and the ones listed before them in core_dirs, so that no arrow runs back up (context is at
# the bottom; net and db never reach services).
#   check_core_includes.sh SRC_DIR QT_HEADERS_DIR FILE...
set -u
src=$(readlink -f "$1")
qt=$2
shift 2
allowed_qt=(QtCore QtNetwork QtSql)
core_dirs=(wire rules host/context host/data host/net host/db host/report host/services)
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

in_core() { [ -n "$(rank_of "$1")" ]; }

# the position of a file's folder in core_dirs, or nothing when it is not of the core
rank_of() {
  local rel=${1#"$src"/} i
  for i in "${!core_dirs[@]}"; do
    case $rel in "${core_dirs[$i]}"/*) echo "$i"; return ;; esac
  done
}

complain() { echo "$1:$2: $3"; bad=1; }

for file in "$@"; do
  file=$(readlink -f "$file")
  case $file in "$src"/*) ;; *) continue ;; esac  # generated files
  in_core "$file" || { complain "$file" 0 "listed in host_core but outside its folders"; continue; }
  scanned=$((scanned + 1))
  rank=$(rank_of "$file")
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
    else
      target_rank=$(rank_of "$(readlink -f "$target")")
      if [ -z "$target_rank" ]; then
        complain "$file" "$n" "\"$name\" is not of the core"
      elif [ "$target_rank" -gt "$rank" ]; then
        complain "$file" "$n" "\"$name\" is of a folder above this one (${core_dirs[$target_rank]})"
      fi
    fi
  done <"$file"
done
[ "$bad" = 0 ] && echo "host_core: $scanned files, no widget-side include"
exit "$bad"
