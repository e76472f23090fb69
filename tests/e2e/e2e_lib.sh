# What the process-level tests share: planning-server on a fresh demo database, planning-host
# under Xvfb with openbox as the window manager, driven by xdotool; what the host did is read
# back from the server's call log. A script sets TEST_NAME, sources this file with its own
# arguments (PLANNING_SERVER PLANNING_HOST MODULE_DIR) and then runs its steps.
# Exit 0 passed, 1 failed (the work folder is kept and named), 77 skipped.
set -euo pipefail

XVFB_ARGS="-screen 0 1024x700x24 -nolisten tcp"
LOGIN_TITLE='^Entrar no sistema$'
MAIN_TITLE='^Planejamento$'

say() { printf '[%s] %s\n' "$TEST_NAME" "$*" >&2; }

if [ "${1:-}" != --inside ]; then
  [ $# -eq 3 ] || { say "usage: $0 PLANNING_SERVER PLANNING_HOST MODULE_DIR"; exit 2; }
  for tool in xvfb-run Xvfb xauth xdotool xprop openbox; do
    command -v "$tool" >/dev/null || { say "SKIP: $tool is not installed (./dev build installs it)"; exit 77; }
  done
  for f in "$1" "$2"; do [ -x "$f" ] || { say "not built: $f"; exit 1; }; done
  [ -d "$3" ] || { say "no module folder: $3"; exit 1; }
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/$TEST_NAME.XXXXXX")
  rc=0
  # -a takes the first free display from -n on without a lock, so two runs started together can
  # pick the same one: each run starts its search somewhere else
  xvfb-run -a -n $((100 + RANDOM % 800)) -e "$WORK/xvfb.log" -s "$XVFB_ARGS" bash "$0" --inside "$WORK" "$@" || rc=$?
  if [ "$rc" -eq 0 ]; then
    rm -rf "$WORK"
  else
    [ -s "$WORK/xvfb.log" ] && { say "Xvfb said:"; cat "$WORK/xvfb.log" >&2; }
    say "FAILED; everything seen is kept in $WORK"
  fi
  exit "$rc"
fi

WORK=$2 SERVER_BIN=$3 HOST_BIN=$4 MODULES=$5
DB=$WORK/demo.sqlite
SERVER_OUT=$WORK/server.out SERVER_LOG=$WORK/server.log HOST_LOG=$WORK/host.log
SERVER_PID="" HOST_PID="" WM_PID=""

cleanup() {
  local pid
  set +e  # a killed child's status must not replace the script's own
  for pid in "$HOST_PID" "$SERVER_PID" "$WM_PID"; do
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && { kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }
  done
  return 0
}
trap cleanup EXIT

windows() {
  local w
  for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
    printf '  %s "%s" %s\n' "$w" "$(xdotool getwindowname "$w" 2>/dev/null)" \
      "$(xdotool getwindowgeometry "$w" 2>/dev/null | sed -n 's/^ *Geometry: //p')"
  done
}

fail() {
  say "FAIL: $*"
  command -v import >/dev/null && import -window root "$WORK/failure.png" 2>/dev/null \
    && say "screenshot: $WORK/failure.png"
  say "visible windows:"; windows >&2
  say "server log (last 25 lines):"; tail -n 25 "$SERVER_LOG" >&2 || true
  [ -s "$HOST_LOG" ] && { say "host output:"; tail -n 25 "$HOST_LOG" >&2; }
  exit 1
}

# The titled windows of the host (openbox's own windows have no title).
titled_windows() { xdotool search --onlyvisible --pid "$HOST_PID" --name '.' 2>/dev/null || true; }

# Once the main window is up, a box the host raises (a failed call, a check's message) is a
# second titled window: fail on it at once rather than at the end of a wait.
ONLY_WINDOW=""
alive() {
  local w name
  kill -0 "$SERVER_PID" 2>/dev/null || fail "planning-server exited"
  [ -z "$HOST_PID" ] || kill -0 "$HOST_PID" 2>/dev/null || fail "planning-host exited"
  [ -n "$ONLY_WINDOW" ] || return 0
  for w in $(titled_windows); do
    [ "$w" = "$ONLY_WINDOW" ] && continue
    name=$(xdotool getwindowname "$w" 2>/dev/null) || continue  # gone meanwhile
    # the wait indicator of a call has no title of its own: X names it after the program
    [ "$name" = "$(basename "$HOST_BIN")" ] && continue
    fail "unexpected window \"$name\" over the main window"
  done
}

# calls METHOD: how often the server answered METHOD (module.method) so far
calls() { grep -Ec -- "$1 operator=[^ ]+ .* ok$" "$SERVER_LOG" || true; }

# wait_log SECONDS EXTENDED-REGEX WHAT: waits for a call-log line
wait_log() {
  local deadline=$((SECONDS + $1))
  until grep -Eq -- "$2" "$SERVER_LOG"; do
    alive
    [ "$SECONDS" -lt "$deadline" ] || fail "no $3 in the server log after $1 s"
    sleep 0.1
  done
}

# wait_calls SECONDS METHOD COUNT WHAT: waits until METHOD was answered COUNT times
wait_calls() {
  local deadline=$((SECONDS + $1))
  until [ "$(calls "$2")" -ge "$3" ]; do
    alive
    [ "$SECONDS" -lt "$deadline" ] || fail "$4: ${2//\\/} answered $(calls "$2") times, not $3, after $1 s"
    sleep 0.1
  done
}

# wait_window SECONDS TITLE-REGEX: prints the id of the visible window with that title
# (polled: xdotool's --sync search gives up at once when a window goes away while it looks,
# e.g. the login dialog closing as the main window opens)
wait_window() {
  local id="" deadline=$((SECONDS + $1))
  while :; do
    id=$(xdotool search --onlyvisible --name "$2" 2>/dev/null | head -n 1) || true
    [ -z "$id" ] || break
    [ "$SECONDS" -lt "$deadline" ] || fail "no window titled /$2/ after $1 s"
    sleep 0.1
  done
  printf '%s\n' "$id"
}

# wait_gone SECONDS WINDOW: waits until the window is no longer shown
wait_gone() {
  local deadline=$((SECONDS + $1))
  while xdotool search --onlyvisible --name '.' 2>/dev/null | grep -qx "$2"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "window $2 still open after $1 s"
    sleep 0.05
  done
}

# wait_exit SECONDS PID WHAT: waits for the process to end; its exit status goes to EXIT_RC
# (not a subshell: only this shell can reap its children)
wait_exit() {
  local deadline=$((SECONDS + $1))
  while kill -0 "$2" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$3 still running after $1 s"
    sleep 0.1
  done
  EXIT_RC=0
  wait "$2" || EXIT_RC=$?
}

# wait_popup SECONDS WHAT: waits for a window more than BEFORE_POPUP (a menu is untitled)
wait_popup() {
  local deadline=$((SECONDS + $1))
  until [ "$(xdotool search --onlyvisible --name '' 2>/dev/null | wc -l)" -gt "$BEFORE_POPUP" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the menu $2 did not open after $1 s"
    sleep 0.05
  done
}

# settle: lets the host handle what was sent (a box takes a moment to map)
settle() {
  local deadline=$((SECONDS + ${1:-1}))
  while [ "$SECONDS" -lt "$deadline" ]; do
    alive
    sleep 0.2
  done
}

# Gives the keyboard to a window, as a click on it would.
focus() {
  xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1" || fail "could not focus window $1"
}

start_window_manager() {
  openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
  WM_PID=$!
  local deadline=$((SECONDS + 10))
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    kill -0 "$WM_PID" 2>/dev/null || { cat "$WORK/openbox.log" >&2; fail "openbox exited"; }
    [ "$SECONDS" -lt "$deadline" ] || fail "openbox did not start"
    sleep 0.1
  done
}

start_server() {
  "$SERVER_BIN" init --database "$DB" --demo >"$WORK/init.log" 2>&1 || { cat "$WORK/init.log" >&2; fail "init --demo failed"; }
  "$SERVER_BIN" serve --database "$DB" --listen 127.0.0.1:0 --port-file "$WORK/server.port" \
    >"$SERVER_OUT" 2>"$SERVER_LOG" &
  SERVER_PID=$!
  PORT="" 
  local deadline=$((SECONDS + 20))
  until [ -n "$PORT" ]; do
    alive
    [ "$SECONDS" -lt "$deadline" ] || fail "planning-server did not write its port file"
    sleep 0.1
    PORT=$(cat "$WORK/server.port" 2>/dev/null || true)
  done
  say "planning-server on port $PORT"
}

stop_server() {
  kill -TERM "$SERVER_PID"
  wait_exit 20 "$SERVER_PID" "planning-server after SIGTERM"
  SERVER_PID=""
  [ "$EXIT_RC" = 0 ] || fail "planning-server exited with $EXIT_RC after SIGTERM"
  grep -q ' stopped$' "$SERVER_LOG" || fail "planning-server did not log that it stopped"
}

# start_host OPERATOR [branch-mode]: starts planning-host and logs OPERATOR in through its login
# dialog, on the operator's first branch; sets MAIN to the main window. The host reads the
# database file directly, or with E2E_DATABASE_ACCESS=server only through the server.
start_host() {
  local operator=$1 mode=${2:-} access=(--database "$DB")
  [ "${E2E_DATABASE_ACCESS:-}" = server ] && access=()
  grep -q "^$operator " "$DB.passwords" || fail "no password for $operator in $DB.passwords"
  [ -d "$WORK/xdg" ] || mkdir -m 0700 "$WORK/xdg"
  # the clicks below are placed for the main window at its first normal size, not maximised
  [ -f "$WORK/host.ini" ] || printf '[ui]\nmainWindowMaximized=false\n' >"$WORK/host.ini"
  XDG_RUNTIME_DIR=$WORK/xdg QT_QPA_PLATFORM=xcb "$HOST_BIN" --server "127.0.0.1:$PORT" --operator "$operator" \
    "${access[@]}" --modules "$MODULES" --settings "$WORK/host.ini" >"$HOST_LOG" 2>&1 &
  HOST_PID=$!
  # The login dialog opens with the operator filled in and the password focused.
  local login
  login=$(wait_window 60 "$LOGIN_TITLE")
  focus "$login"
  # the password reaches xdotool on its standard input, never on a command line
  awk -v op="$operator" '$1 == op { printf "%s", $2 }' "$DB.passwords" | xdotool type --file - \
    || fail "xdotool could not type the password"
  xdotool key Tab space  # "Conectar"
  wait_log 60 "Session\.login operator=$operator .* ok$" "login of $operator"
  wait_log 60 "Session\.branches operator=$operator .* ok$" "branch list of $operator"
  # the dialog fills its branch list after the answer: give it a moment under a loaded machine
  sleep 1
  # the branch list has the focus now, on the operator's first branch; over the branch mode to "Entrar"
  if [ "$mode" = branch-mode ]; then
    xdotool key Tab space Tab space
  else
    xdotool key Tab Tab space
  fi
  MAIN=$(wait_window 60 "$MAIN_TITLE")
  [ -z "$(xdotool search --onlyvisible --name "$LOGIN_TITLE" 2>/dev/null)" ] || fail "the login dialog is still open"
  ONLY_WINDOW=$MAIN
  focus "$MAIN"
}

# Opens the approval screen, the first entry of the menu "Planejamento" (opened from the
# keyboard, the menu has its first entry current; "Delegações de aprovação..." follows it).
open_approval() {
  BEFORE_POPUP=$(xdotool search --onlyvisible --name '' 2>/dev/null | wc -l)
  xdotool key alt+p
  wait_popup 10 Planejamento
  xdotool key Home Return
}

# Leaves as the operator does, through "Arquivo" > "Sair"; the host logs out before it ends.
quit_host() {
  local operator=$1
  focus "$MAIN"
  BEFORE_POPUP=$(xdotool search --onlyvisible --name '' 2>/dev/null | wc -l)
  xdotool key alt+a
  wait_popup 10 Arquivo
  xdotool key r
  wait_exit 20 "$HOST_PID" planning-host
  HOST_PID=""
  ONLY_WINDOW=""
  [ "$EXIT_RC" = 0 ] || fail "planning-host exited with $EXIT_RC"
  grep -Eq "Session\.logout operator=$operator .* ok$" "$SERVER_LOG" || fail "planning-host ended without logging out"
}

start_window_manager
