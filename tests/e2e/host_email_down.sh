#!/usr/bin/env bash
# A branch approves a menu while the mail server is down, with every part a real process under
# a window manager: the e-mail screen to headquarters opens, the send fails, and Esc then asks
# whether to close without sending; "Sim" closes it and the approval stands.
#   host_email_down.sh PLANNING_SERVER PLANNING_HOST MODULE_DIR
TEST_NAME=e2e_host_email_down
command -v sqlite3 >/dev/null || { echo "[$TEST_NAME] SKIP: sqlite3 is not installed (./dev build installs it)" >&2; exit 77; }
source "$(dirname "$(readlink -f "$0")")/e2e_lib.sh"

APROV='PLA07600\.rdmAprovCardFili'
OPERATOR=CAMPINAS
# Points on the screen (1024x700) of the approval screen as it opens in the main window.
MONTH_FIELD="177 215"
GRID="350 367"
SECOND_MARK="37 366"
CONFIRMAR="955 115"
MONTH=$(date -d "$(date +%Y-%m-01) +1 month" +%Y-%m-01)

click() { xdotool mousemove $1 click 1; }
sql() { sqlite3 -batch -noheader "$DB" "$1"; }

# answer_box TITLE-REGEX KEYS...: the next box has that title; the keys answer it
answer_box() {
  local title=$1 box
  shift
  box=$(wait_window 20 "$title")
  focus "$box"
  xdotool key "$@"
  wait_gone 20 "$box"
}

# nothing listens on the mail server's port
export PLANNING_SMTP_HOST=127.0.0.1 PLANNING_SMTP_PORT=9 PLANNING_SMTP_TIMEOUT=5
start_server
start_host "$OPERATOR" branch-mode
open_approval
wait_log 30 "$APROV\.getParametros operator=$OPERATOR .* ok$" "the screen's set-up"
settle 1
click "$MONTH_FIELD"
xdotool type "${MONTH:5:2}/${MONTH:0:4}"
click "$GRID"
wait_calls 10 "$APROV\.getDados" 1 "the grid"
settle 1
# rows: ALMOC (approved already), CAFEM, CEIAN, JANTA: CAFEM's mark
click "$SECOND_MARK"
settle 1
click "$CONFIRMAR"
ONLY_WINDOW=""
answer_box '^Confirmação$' Return  # "Confirma operação?": Sim
wait_calls 30 "$APROV\.confirmar" 1 "the approval"
mail=$(wait_window 30 '^Enviar E-mail para Matriz$')
focus "$mail"
settle 1
xdotool key ctrl+Return
answer_box '^Informação$' Return  # "Confirma envio do email aos destinatários informados?": Sim
wait_log 30 "EnviaEmailMatriz operator=$OPERATOR .*" "the send"
answer_box '^Erro$' Return  # "E-mail não enviado: servidor SMTP ... inacessível (...)"
focus "$mail"
xdotool key Escape
answer_box '^Confirmação$' Return  # "O e-mail não foi enviado. Fechar mesmo assim?": Sim
wait_gone 20 "$mail"
ONLY_WINDOW=$MAIN
wait_calls 30 "$APROV\.DelConsplan" 1 "the end of the confirmation"
settle 1
approved=$(sql "SELECT CDOPERAPROCARDFILI FROM CARDMES WHERE CDFILIAL = '0002' AND CDSERVFILI = 'CAFEM'
                AND DTMESCARD LIKE '$MONTH%' AND DTAPROCARDFILI IS NOT NULL")
[ "$approved" = "$OPERATOR" ] || fail "the approval did not stand: '$approved'"
[ "$(sql 'SELECT COUNT(*) FROM EMAILMATRIZ')" = 0 ] || fail "a notice that did not go out was registered"
command -v import >/dev/null && { import -window root "$WORK/email-down.png" 2>/dev/null || true; }

quit_host "$OPERATOR"
stop_server
say "passed: with the mail server down $OPERATOR approved a menu and closed the e-mail screen without sending"
