#!/usr/bin/env bash
# The approval screen's checks under a window manager, driven by the keyboard and the mouse:
# after a check's message the next keys go to the control the check named (its text
# selected, so they replace it), and leaving that control runs the checks again.
#   host_focus.sh PLANNING_SERVER PLANNING_HOST MODULE_DIR
TEST_NAME=e2e_host_focus
source "$(dirname "$(readlink -f "$0")")/e2e_lib.sh"

APROV='PLA07600\.rdmAprovCardFili'
# Points on the screen (1024x700) of the approval screen as it opens in the main window.
MONTH_FIELD="177 215"
GRID="350 385"
GROUP_FIELD="238 107"

click() { xdotool mousemove $1 click 1; }

# expect_message WHAT: a check's message box comes up; OK closes it
expect_message() {
  local box
  ONLY_WINDOW=""
  box=$(wait_window 10 '^Erro$') || true
  ONLY_WINDOW=$MAIN
  xdotool key Return
  wait_gone 10 "$box"
  settle 1
}

open_and_wait() {
  open_approval
  wait_log 30 "$APROV\.getParametros operator=$1 .* ok$" "the screen's set-up for $1"
  settle 1
}

start_server

# Headquarters: an unknown group, then the group corrected; an invalid month, then corrected.
start_host MATRIZ
open_and_wait MATRIZ
xdotool type XYZ  # the screen opens with the focus on the group
xdotool key Tab
expect_message  # "Agrupamento de Filiais não cadastrado."
groups=$(calls "$APROV\.GetGrupFili")
xdotool type sul
xdotool key Tab
wait_calls 10 "$APROV\.GetGrupFili" $((groups + 1)) "leaving the corrected group"
settle 1
click "$MONTH_FIELD"
xdotool type 99/99/9999
click "$GRID"
expect_message  # "Data inválida: 99/99/9999."
[ "$(calls "$APROV\.getDados")" = 0 ] || fail "an invalid month loaded the grid"
xdotool type "$(date +%m/%Y)"
click "$GRID"
wait_calls 10 "$APROV\.getDados" 1 "the grid after the corrected month"
settle 1
click "$GROUP_FIELD"
settle 1
click "$GRID"
wait_calls 10 "$APROV\.getDados" 2 "the grid after going back to the group"
settle 1
quit_host MATRIZ

# A branch in branch mode: an invalid month, corrected, loads at the next click on the grid.
start_host SUL branch-mode
open_and_wait SUL
loads=$(calls "$APROV\.getDados")
click "$MONTH_FIELD"
xdotool type 99/99/9999
click "$GRID"
expect_message
xdotool type "$(date +%m/%Y)"
click "$GRID"
wait_calls 10 "$APROV\.getDados" $((loads + 1)) "the branch's grid after the corrected month"
settle 1
quit_host SUL

stop_server
say "passed: after each check's message the keys went to the control to correct, and leaving it ran the checks"
