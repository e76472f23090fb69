#!/usr/bin/env bash
# Fails when a method name that protocol/ declares appears as a string literal elsewhere in
# src/: calls go through the declarations (typed clients, TNetConnection::call<M>) and the
# server's tables are bound from them, so a renamed method cannot be missed on one side.
#   check_method_names.sh SRC_DIR
set -u
src=$(readlink -f "$1")
# the same words used for something else than a method (file relative to src, then the word)
allowed=(
  "server/web/web_board.cpp login"    # the board's own pages
  "server/web/web_board.cpp logout"
  "server/server_app.cpp login"       # the login pool's thread name
  "host/ui/dialogs/login_prompt.cpp login"  # a widget's object name
  "host/report/report_definition.cpp version"  # a key of the definition format
)
names=$(sed -n 's/.*static constexpr const char \*name = "\([A-Za-z_]*\)";.*/\1/p' "$src"/protocol/*.h | sort -u)
[ -n "$names" ] || { echo "no method declarations found in $src/protocol"; exit 1; }
bad=0
count=0
for name in $names; do
  count=$((count + 1))
  while IFS=: read -r file line text; do
    rel=${file#"$src"/}
    # comments may name methods
    case $(printf '%s' "$text" | sed 's/^[[:space:]]*//') in //*|\**) continue ;; esac
    ok=0
    for a in "${allowed[@]}"; do [ "$a" = "$rel $name" ] && ok=1; done
    [ "$ok" = 1 ] && continue
    echo "$rel:$line: \"$name\" written out; use its declaration in protocol/"
    bad=1
  done < <(grep -rn --include='*.cpp' --include='*.h' -F "\"$name\"" "$src" | grep -v "^$src/protocol/")
done
[ "$bad" = 0 ] && echo "$count declared method names, none written out outside protocol/"
exit "$bad"
