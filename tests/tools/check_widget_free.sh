#!/usr/bin/env bash
# Fails when a file of a widget-free library includes something of the widget side: a Qt
# header outside Qt Core, Network and Sql, a header of src/host/ui or src/hostapp, or a
# screen's unit (Cli_*.h). Relative file names are taken from BASE_DIR.
#   check_widget_free.sh NAME SRC_DIR QT_HEADERS_DIR BASE_DIR FILE...
set -u
name=$1
src=$(readlink -f "$2")
qt=$3
base=$4
shift 4
. "$(dirname "$0")/include_scan.sh"
scanned=0

check_local() {
  local rel=${4#"$src"/}
  case $rel in
    host/ui/* | hostapp/* | */Cli_*.h) complain "$1" "$2" "\"$3\" is of the widget side" ;;
  esac
}

for file in "$@"; do
  case $file in /*) ;; *) file=$base/$file ;; esac
  file=$(readlink -f "$file")
  case $file in "$src"/*) ;; *) continue ;; esac  # generated files
  scanned=$((scanned + 1))
  scan_includes "$file"
done
[ "$scanned" -gt 0 ] || { echo "$name: no file to check"; exit 1; }
[ "$bad" = 0 ] && echo "$name: $scanned files, no widget-side include"
exit "$bad"
