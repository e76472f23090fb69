# What the web board's browser tests share: planning-server on a fresh demo database with the
# board on (a throwaway self-signed certificate) and headless Chromium to drive. A script sets
# TEST_NAME and sources this file with its own arguments (PLANNING_SERVER [SCREENSHOT.png]); it
# then has WORK, DB (the SQLite file), URL (https://localhost:PORT/), BROWSER, HERE, SCREENSHOT,
# SERVER_LOG, say and fail. The server stops when the script ends; the work folder is kept when
# it failed. Exit 77 skips (no chromium, openssl, python3 or sqlite3).
set -euo pipefail
say() { printf '[%s] %s\n' "$TEST_NAME" "$*" >&2; }
fail() { say "FAILED: $*"; say "everything seen is kept in $WORK"; exit 1; }

SERVER_BIN=${1:?usage: $0 PLANNING_SERVER [SCREENSHOT.png]}
SCREENSHOT=${2:-}
HERE=$(dirname "$(readlink -f "$0")")
BROWSER=$(command -v chromium || command -v chromium-browser || true)
[ -n "$BROWSER" ] || { say "SKIP: chromium is not installed (./dev build installs it when it can)"; exit 77; }
for tool in openssl python3 sqlite3; do
  command -v "$tool" >/dev/null || { say "SKIP: $tool is not installed"; exit 77; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/$TEST_NAME.XXXXXX")
SERVER_PID=""
web_cleanup() {
  local rc=$?
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null
  [ "$rc" -eq 0 ] && rm -rf "$WORK"
  exit "$rc"
}
trap web_cleanup EXIT

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost -keyout "$WORK/key.pem" -out "$WORK/cert.pem" 2>"$WORK/openssl.log" \
  || fail "openssl could not make a certificate"
DB=$WORK/demo.sqlite
SERVER_LOG=$WORK/server.log
"$SERVER_BIN" init --demo --database "$DB" >"$WORK/init.out" 2>&1 || fail "init --demo failed"
PLANNING_WEB_LISTEN=127.0.0.1:0 PLANNING_WEB_CERT=$WORK/cert.pem PLANNING_WEB_KEY=$WORK/key.pem \
  "$SERVER_BIN" serve --database "$DB" --listen 127.0.0.1:0 --port-file "$WORK/port" --web-port-file "$WORK/web.port" \
  >"$WORK/server.out" 2>"$SERVER_LOG" &
SERVER_PID=$!
for _ in $(seq 100); do [ -s "$WORK/port" ] && break; sleep 0.1; done
[ -s "$WORK/web.port" ] || fail "the server did not start its web board"
URL="https://localhost:$(cat "$WORK/web.port")/"
