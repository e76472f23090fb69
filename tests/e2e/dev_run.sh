#!/usr/bin/env bash
# ./dev run as a person starts it, under Xvfb with openbox, on a demo folder of its own: the
# server, the SMTP test server and the host come up, and closing the host (its login window)
# ends everything ./dev run started, the script included.
#   dev_run.sh ROOT BUILD_DIR      exit 0 passed, 1 failed (the work folder is kept), 77 skipped
set -euo pipefail
TEST_NAME=e2e_dev_run
say() { printf '[%s] %s\n' "$TEST_NAME" "$*" >&2; }

if [ "${3:-}" != --inside ]; then
  for tool in xvfb-run Xvfb xauth xdotool openbox; do
    command -v "$tool" >/dev/null || { say "SKIP: $tool is not installed (./dev build installs it)"; exit 77; }
  done
  /usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null || { say "SKIP: python3-aiosmtpd is not installed"; exit 77; }
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/$TEST_NAME.XXXXXX")
  rc=0
  xvfb-run -a -n $((100 + RANDOM % 800)) -e "$WORK/xvfb.log" -s "-screen 0 1366x768x24 -nolisten tcp" \
    bash "$0" "$1" "$2" --inside "$WORK" || rc=$?
  if [ "$rc" -eq 0 ]; then rm -rf "$WORK"; else say "FAILED; everything seen is kept in $WORK"; fi
  exit "$rc"
fi

ROOT=$1 BUILD=$2 WORK=$4
DATA=$WORK/data
DEV_PID="" WM_PID=""
# what ./dev run started, by the folder only they name on their command line
started() { pgrep -f -- "$DATA/" || true; }
cleanup() {
  set +e
  local pid
  for pid in $(started) $DEV_PID $WM_PID; do kill -TERM "$pid" 2>/dev/null; done
  return 0
}
trap cleanup EXIT
fail() { say "FAIL: $*"; exit 1; }

mkdir -p "$DATA" "$WORK/home" && mkdir -m 0700 "$WORK/xdg"
openbox >"$WORK/openbox.log" 2>&1 &
WM_PID=$!
HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config XDG_RUNTIME_DIR=$WORK/xdg PLANNING_DATA_DIR=$DATA \
  PLANNING_BUILD_DIR=$BUILD PLANNING_RUN_PREBUILT=1 PLANNING_DEMO_WEB=0 QT_QPA_PLATFORM=xcb \
  "$ROOT/dev" run --listen 127.0.0.1:0 </dev/null >"$WORK/dev.log" 2>&1 &
DEV_PID=$!

login=""
for _ in $(seq 1 600); do
  login=$(xdotool search --onlyvisible --name '^Entrar no sistema$' 2>/dev/null | head -1 || true)
  [ -n "$login" ] && break
  kill -0 "$DEV_PID" 2>/dev/null || { cat "$WORK/dev.log" >&2; fail "./dev run ended before the login window showed"; }
  sleep 0.1
done
[ -n "$login" ] || fail "no login window within 60 s"
before=$(started | wc -l)
[ "$before" -ge 2 ] || fail "expected planning-server and the SMTP test server running, found $before process(es)"
say "running: $before processes of the demo folder; closing the host"

# Esc on the login window closes the host; the window may still be being mapped: try again
for _ in $(seq 1 30); do
  login=$(xdotool search --onlyvisible --name '^Entrar no sistema$' 2>/dev/null | head -1 || true)
  [ -z "$login" ] && break
  xdotool windowactivate --sync "$login" >/dev/null 2>&1 || true
  xdotool key Escape >/dev/null 2>&1 || true
  sleep 1
done
for _ in $(seq 1 300); do
  kill -0 "$DEV_PID" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$DEV_PID" 2>/dev/null && fail "./dev run still running 30 s after the host closed"
DEV_PID=""
for _ in $(seq 1 100); do
  [ -z "$(started)" ] && break
  sleep 0.1
done
left=$(started | xargs -r ps -o pid=,args= -p)
[ -z "$left" ] || fail "left running after the host closed: $left"
say "passed: closing the host ended the server and the SMTP test server"
