#!/usr/bin/env bash
# Confirming and cancelling on the demo company with every part a real process, driven by the
# keyboard and the mouse under a window manager: headquarters marks two menus of the hospital
# group (one outside the target), confirms, releases it in the authorisation prompt (a wrong
# password first, then its own), then withdraws one. Checked in the server's call log and the database.
#   host_confirm.sh PLANNING_SERVER PLANNING_HOST MODULE_DIR
TEST_NAME=e2e_host_confirm
command -v sqlite3 >/dev/null || { echo "[$TEST_NAME] SKIP: sqlite3 is not installed (./dev build installs it)" >&2; exit 77; }
source "$(dirname "$(readlink -f "$0")")/e2e_lib.sh"

APROV='PLA07600\.rdmAprovCardFili'
OPERATOR=MATRIZ
# Points on the screen (1024x700) of the approval screen as it opens in the main window.
MONTH_FIELD="177 215"
GRID="350 367"
SECOND_MARK="37 366"
CONFIRMAR="955 115"
CANCELAR="955 162"
MONTH=$(date -d "$(date +%Y-%m-01) +1 month" +%Y-%m-01)

click() { xdotool mousemove $1 click 1; }
sql() { sqlite3 -batch -noheader "$DB" "$1"; }
menu_state() {
  sql "SELECT CDSERVFILI || ' ' || COALESCE(CDOPERAPROCARDFILI, '-') || ' ' || (DTAPROCARDFILI IS NOT NULL)
       FROM CARDMES WHERE CDFILIAL = '0002' AND DTMESCARD LIKE '$MONTH%' ORDER BY CDSERVFILI" | tr '\n' ','
}
log_lines() {
  sql "SELECT IDACAO || ' ' || CDFILIAL || '/' || CDSERVFILI || ' ' || CDOPERADOR FROM LOGAPROVCARD
       WHERE DTMESCARD LIKE '$MONTH%' AND DTSERVIDOR >= '$STARTED' ORDER BY NRLOGAPROVCARD" | tr '\n' ','
}

# answer_box TITLE-REGEX KEYS...: the next box over the main window has that title; the keys answer it
answer_box() {
  local title=$1 box
  shift
  ONLY_WINDOW=""
  box=$(wait_window 20 "$title")
  focus "$box"
  xdotool key "$@"
  wait_gone 20 "$box"
  ONLY_WINDOW=$MAIN
}

start_server
STARTED=$(date -u +%Y-%m-%dT%H:%M:%S)
# The demo's hospital group next month: 0002 approved ALMOC, CAFEM and JANTA are open (JANTA far
# below its standard cost: outside the target), headquarters approved CEIAN.
before=$(menu_state)
[ "$before" = "ALMOC CAMPINAS 1,CAFEM - 0,CEIAN - 0,JANTA - 0," ] || fail "the demo's menus of 0002 are not as expected: $before"

start_host "$OPERATOR"
open_approval
wait_log 30 "$APROV\.getParametros operator=$OPERATOR .* ok$" "the screen's set-up"
settle 1
xdotool type HOSP  # the screen opens with the focus on the group
xdotool key Tab
wait_calls 10 "$APROV\.GetGrupFili" 1 "the group"
settle 1
click "$MONTH_FIELD"
xdotool type "${MONTH:5:2}/${MONTH:0:4}"
click "$GRID"
wait_calls 10 "$APROV\.getDados" 1 "the grid"
settle 1
# rows in key order: 0002 ALMOC, CAFEM, CEIAN, JANTA, then 0003 and 0004: a click on CAFEM's
# mark, then the space key on JANTA's, two rows down
click "$SECOND_MARK"
xdotool key Down Down space
settle 1

click "$CONFIRMAR"
answer_box '^Confirmação$' Return  # "Confirma operação?": Sim
ONLY_WINDOW=""  # the release question may come up before the wait sees the calculation
wait_calls 20 "$APROV\.GetCustoMedio" 1 "the cost calculation"
answer_box '^Informação$' Return  # "Existe(m) cardápio(s) fora da meta. Confirma liberação?": Sim
ONLY_WINDOW=""
# the operator in lower case, Return on to the password, a wrong one: the prompt comes back with
# the operator kept and the focus on the password, and the right one releases
prompt=$(wait_window 20 '^Autorização$')
focus "$prompt"
xdotool type "$(printf '%s' "$OPERATOR" | tr '[:upper:]' '[:lower:]')"
xdotool key Return
xdotool type errada
xdotool key Return
wait_gone 20 "$prompt"
prompt=$(wait_window 20 '^Autorização$')
focus "$prompt"
awk -v op="$OPERATOR" '$1 == op { printf "%s", $2 }' "$DB.passwords" | xdotool type --file - \
  || fail "xdotool could not type the password"
xdotool key Return
wait_gone 20 "$prompt"
ONLY_WINDOW=$MAIN
wait_calls 30 "$APROV\.DelConsplan" 1 "the end of the confirmation"
settle 1
grep -Eq -- "$APROV\.Autoriza operator=$OPERATOR .* forbidden" "$SERVER_LOG" \
  || fail "the wrong password was not refused by the server"
for call in Autoriza confirmar GetParamPlaneja; do
  [ "$(calls "$APROV\.$call")" = 1 ] || fail "$call was answered $(calls "$APROV\.$call") times, not once"
done
[ "$(calls "$APROV\.getDados")" = 2 ] || fail "the grid was not reloaded after the confirmation"
after=$(menu_state)
[ "$after" = "ALMOC CAMPINAS 1,CAFEM MATRIZ 1,CEIAN - 0,JANTA MATRIZ 1," ] || fail "after the confirmation: $after"
logged=$(log_lines)
[ "$logged" = "A 0002/CAFEM MATRIZ,A 0002/JANTA MATRIZ," ] || fail "approval log after the confirmation: $logged"
[ "$(sql 'SELECT COUNT(*) FROM CONSPLAN')" = 0 ] || fail "a cost calculation was left on the server"

# back on JANTA, the row that was current: marked again and withdrawn
xdotool key space
settle 1
click "$CANCELAR"
answer_box '^Confirmação$' Return  # "Confirma operação?": Sim
wait_calls 20 "$APROV\.cancelar" 1 "the cancellation"
wait_calls 20 "$APROV\.getDados" 3 "the grid after the cancellation"
settle 1
after=$(menu_state)
[ "$after" = "ALMOC CAMPINAS 1,CAFEM MATRIZ 1,CEIAN - 0,JANTA - 0," ] || fail "after the cancellation: $after"
logged=$(log_lines)
[ "$logged" = "A 0002/CAFEM MATRIZ,A 0002/JANTA MATRIZ,C 0002/JANTA MATRIZ," ] || fail "approval log after the cancellation: $logged"
command -v import >/dev/null && { import -window root "$WORK/confirmed.png" 2>/dev/null || true; }

# without the database file the services' look-up came through the server
if [ "${E2E_DATABASE_ACCESS:-}" = server ]; then
  [ "$(calls 'Sys00000\.rdmDBGeral\.AbreConsulta')" -ge 1 ] || fail "no look-up went through the server"
fi

quit_host "$OPERATOR"
stop_server
say "passed${E2E_DATABASE_ACCESS:+ (database through the $E2E_DATABASE_ACCESS)}: on the demo company $OPERATOR confirmed two menus, released the one outside the target, and withdrew one"
