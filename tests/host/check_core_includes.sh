#!/usr/bin/env bash
# Fails when a file of host_core includes something of the widget side: a header of src/host/ui,
# of another part of the program than the core and the libraries it links (wire, rules,
# protocol), or a Qt header outside Qt Core, Network and Sql. Inside the core, folders include
# only their own and the ones listed before them in core_dirs, so that no arrow runs back up
# (context is at the bottom; net and db never reach services).
#   check_core_includes.sh SRC_DIR QT_HEADERS_DIR FILE...
set -u
src=$(readlink -f "$1")
qt=$2
shift 2
. "$(dirname "$0")/../tools/include_scan.sh"
core_dirs=(wire rules protocol host/context host/data host/net host/db host/report host/services)
scanned=0

# the position of a file's folder in core_dirs, or nothing when it is not of the core
rank_of() {
  local rel=${1#"$src"/} i
  for i in "${!core_dirs[@]}"; do
    case $rel in "${core_dirs[$i]}"/*) echo "$i"; return ;; esac
  done
}

check_local() {
  local target_rank
  target_rank=$(rank_of "$4")
  if [ -z "$target_rank" ]; then
    complain "$1" "$2" "\"$3\" is not of the core"
  elif [ "$target_rank" -gt "$rank" ]; then
    complain "$1" "$2" "\"$3\" is of a folder above this one (${core_dirs[$target_rank]})"
  fi
}

for file in "$@"; do
  file=$(readlink -f "$file")
  case $file in "$src"/*) ;; *) continue ;; esac  # generated files
  rank=$(rank_of "$file")
  [ -n "$rank" ] || { complain "$file" 0 "listed in host_core but outside its folders"; continue; }
  scanned=$((scanned + 1))
  scan_includes "$file"
done
[ "$bad" = 0 ] && echo "host_core: $scanned files, no widget-side include"
exit "$bad"
