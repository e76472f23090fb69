#!/usr/bin/env bash
# From the operator's keyboard to the open approval screen, with every part a real process:
# planning-server on a fresh demo database, planning-host under Xvfb and openbox driven by
# xdotool through its login dialog and its menu.
#   host_process.sh PLANNING_SERVER PLANNING_HOST MODULE_DIR
TEST_NAME=e2e_host_process
source "$(dirname "$(readlink -f "$0")")/e2e_lib.sh"

OPERATOR=MATRIZ
start_server
start_host "$OPERATOR"
open_approval

setup_calls=(
  "PLA07600\.rdmAprovCardFili\.verificaAcessoOper"
  "PLA07600\.rdmAprovCardFili\.getParametros"
  "Cus00000\.rdmCustProd\.GetTiposCusto"
)
for call in "${setup_calls[@]}"; do
  wait_log 30 "$call operator=$OPERATOR .* ok$" "${call//\\/} by $OPERATOR"
done
login_line=$(grep -En "Session\.login operator=$OPERATOR " "$SERVER_LOG" | head -n 1 | cut -d: -f1)
for call in "${setup_calls[@]}"; do
  line=$(grep -En "$call operator=$OPERATOR " "$SERVER_LOG" | head -n 1 | cut -d: -f1)
  [ "$line" -gt "$login_line" ] || fail "${call//\\/} came before the login"
done

# a box raised at the end of the set-up takes a moment to map (SECONDS counts whole seconds)
settle 2
command -v import >/dev/null && { import -window root "$WORK/approval.png" 2>/dev/null || true; }

quit_host "$OPERATOR"
stop_server
say "passed: logged in as $OPERATOR, opened the approval screen from the menu, quit, server stopped cleanly"
