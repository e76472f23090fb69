#!/usr/bin/env bash
# The status board in a real browser: planning-server on a fresh demo database with the board on
# (a throwaway self-signed certificate), headless Chromium driven through the login form to the
# board of the current month, and the page's cells read back and held against the database.
#   web_board_browser.sh PLANNING_SERVER [SCREENSHOT.png]
# Exit 0 passed, 1 failed (the work folder is kept and named), 77 skipped.
TEST_NAME=e2e_web_board_browser
. "$(dirname "$(readlink -f "$0")")/web_lib.sh" "$@"

OPERATOR=SUL  # branches 0004, 0006, 0009, 0011 of the demo
BOARD_BROWSER_LOG=$WORK/chromium.log timeout 120 python3 "$HERE/web_board_browser.py" --browser "$BROWSER" --url "$URL" \
  --operator "$OPERATOR" --password-file "$DB.passwords" --screenshot "$WORK/board.png" >"$WORK/page.json" \
  || fail "the browser could not log in and load the board"

# what the database holds for the operator this month
# (and whether the menu can be judged against a cost target: its branch's cost type, its target)
sqlite3 -separator ' ' "$DB" "SELECT m.CDFILIAL, m.CDSERVFILI,
  CASE WHEN pp.CDTIPOCUSTO IS NULL THEN 'sem-tipo' WHEN t.CDFILIAL IS NULL THEN 'sem-meta' ELSE 'meta' END,
  CASE WHEN m.DTAPROCARDFILI IS NOT NULL THEN 'Aprovado'
  WHEN m.DTLIMAPROVFILI < date('now', 'localtime') THEN 'Data limite vencida' ELSE 'Pendente' END
  FROM CARDMES m JOIN FILIOPER fo ON fo.CDFILIAL = m.CDFILIAL AND fo.CDOPERADOR = '$OPERATOR'
  LEFT JOIN PARAMPLANEJA pp ON pp.CDFILIAL = m.CDFILIAL
  LEFT JOIN METACUSTO t ON t.CDFILIAL = m.CDFILIAL AND t.CDSERVFILI = m.CDSERVFILI
  WHERE m.DTMESCARD = date('now', 'localtime', 'start of month') ORDER BY 1, 2" >"$WORK/expected.txt"

python3 - "$WORK/page.json" "$WORK/expected.txt" <<'PY' || fail "the page does not show what the database holds"
import json, sys
page = json.load(open(sys.argv[1], encoding="utf-8"))
import re
expected, judged = [], {}
for line in open(sys.argv[2], encoding="utf-8").read().splitlines():
    branch, service, target, state = line.split(" ", 3)
    expected.append([branch, service, state])
    judged[branch, service] = target
board, problems = page["board"], []
if page["login"]["rows"] or "Entrar" not in page["login"]["title"]:
    problems.append("the first page was not the login form: %r" % page["login"]["title"])
if board["path"] != "/":
    problems.append("after the login the browser is on %r" % board["path"])
shown = [[r["branch"], r["service"], r["cells"].get("situacao")] for r in board["rows"]]
if not expected or shown != expected:
    problems.append("rows shown %r, expected %r" % (shown, expected))
columns = ["filial", "servico", "situacao", "aprovado-em", "aprovado-por", "data-limite", "matriz", "tipo-custo", "meta",
           "restricao"]
for r in board["rows"]:
    if list(r["cells"]) != columns:
        problems.append("row %s %s has the cells %r" % (r["branch"], r["service"], list(r["cells"])))
    if (r["cells"]["situacao"] == "Aprovado") != bool(r["cells"]["aprovado-por"] and r["cells"]["aprovado-em"]):
        problems.append("row %s %s: approved without when and by whom, or the reverse" % (r["branch"], r["service"]))
# the cost target is worked out for every menu whose branch has a cost type and whose service a target
figure = re.compile(r"(Fora|Dentro) da meta \(-?\d+,\d\d%\)")
wanted = {"sem-tipo": "sem tipo de custo", "sem-meta": "sem meta"}
for r in board["rows"]:
    text, target = r["cells"].get("meta", ""), judged.get((r["branch"], r["service"]))
    if (figure.fullmatch(text) is None) if target == "meta" else text != wanted.get(target):
        problems.append("row %s %s: cost target %r (%s)" % (r["branch"], r["service"], text, target))
    # the board names the cost type it judged the menu under, the branch's own by default
    if bool(r["cells"].get("tipo-custo")) != (target != "sem-tipo"):
        problems.append("row %s %s: cost type %r (%s)" % (r["branch"], r["service"], r["cells"].get("tipo-custo"), target))
outside = sum(r["cells"].get("meta", "").startswith("Fora da meta") for r in board["rows"])
if ", %d fora da meta," % outside not in board["summary"]:
    problems.append("summary %r does not count the %d rows outside the target" % (board["summary"], outside))
if not board["summary"].startswith("%d cardápios:" % len(expected)):
    problems.append("summary %r" % board["summary"])
if board["cookies"]:
    problems.append("the page's script can read cookies: %r" % board["cookies"])
if page["errors"]:
    problems.append("the browser logged errors (a refused style sheet, a CSP violation): %r" % page["errors"])
if not board["csv"].endswith("/log.csv?mes=" + board["month"]):
    problems.append("CSV link %r for month %r" % (board["csv"], board["month"]))
for p in problems:
    print(p, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
head -c 8 "$WORK/board.png" | od -An -tx1 | grep -q "89 50 4e 47" || fail "no PNG screenshot"
grep -q "Web.login operator=$OPERATOR peer=127.0.0.1 .* 303$" "$SERVER_LOG" || fail "no web login in the server's log"
[ -z "$SCREENSHOT" ] || cp "$WORK/board.png" "$SCREENSHOT"
say "passed: $(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["board"]["summary"])' "$WORK/page.json")"
