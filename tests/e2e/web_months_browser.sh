#!/usr/bin/env bash
# The board's view over months in a real browser: planning-server on a fresh demo database with
# the board on, headless Chromium logged in as headquarters, from the board's link to the months
# of one group; the table is held against the database's menus, its current month against the
# board's own judgement of each menu, the chart against the table and the CSV against both.
#   web_months_browser.sh PLANNING_SERVER [SCREENSHOT.png]
# Exit 0 passed, 1 failed (the work folder is kept and named), 77 skipped.
TEST_NAME=e2e_web_months_browser
. "$(dirname "$(readlink -f "$0")")/web_lib.sh" "$@"
# a few judgements taken out, so that the page works them out again as it is asked for
sqlite3 -cmd ".timeout 5000" "$DB" "DELETE FROM CARDMESIND WHERE rowid IN (SELECT rowid FROM CARDMESIND LIMIT 7)"

OPERATOR=MATRIZ GROUP=SUL
THIS_MONTH=$(date +%Y-%m)
BOARD_BROWSER_LOG=$WORK/chromium.log timeout 120 python3 "$HERE/web_months_browser.py" --browser "$BROWSER" \
  --url "$URL" --operator "$OPERATOR" --password-file "$DB.passwords" --group "$GROUP" --board-month "$THIS_MONTH" \
  --screenshot "$WORK/months.png" >"$WORK/page.json" || fail "the browser could not log in and load the months"

# every menu of the operator's branches in the group: its month, approval and limit date
sqlite3 -separator ' ' "$DB" "SELECT substr(m.DTMESCARD, 1, 7), COALESCE(substr(m.DTAPROCARDFILI, 1, 10), '-'),
  m.DTLIMAPROVFILI FROM CARDMES m JOIN FILIOPER fo ON fo.CDFILIAL = m.CDFILIAL AND fo.CDOPERADOR = '$OPERATOR'
  JOIN FILIGRUP fg ON fg.CDFILIAL = m.CDFILIAL AND fg.CDGRUPFILI = '$GROUP'" >"$WORK/menus.txt"
sqlite3 "$DB" "SELECT NMGRUPFILI FROM GRUPFILI WHERE CDGRUPFILI = '$GROUP'" >"$WORK/group.txt"

python3 - "$WORK/page.json" "$WORK/menus.txt" "$WORK/group.txt" "$THIS_MONTH" <<'PY' || fail "the page does not show what the database holds"
import json, re, sys
from collections import Counter
page = json.load(open(sys.argv[1], encoding="utf-8"))
menus, on_time = Counter(), Counter()
for line in open(sys.argv[2], encoding="utf-8").read().splitlines():
    month, approved, limit = line.split(" ")
    menus[month] += 1
    on_time[month] += approved != "-" and approved <= limit
group_name, this_month = open(sys.argv[3], encoding="utf-8").read().strip(), sys.argv[4]
months, problems = page["months"], []

def share(part, whole):
    return "—" if whole == 0 else ("%.1f%%" % (100.0 * part / whole)).replace(".", ",")

if page["first"]["rows"] == [] or not page["first"]["path"].startswith("/meses"):
    problems.append("the board's link did not lead to the months: %r" % page["first"]["path"])
rows = months["rows"]
newest = max(menus)
y, m = map(int, newest.split("-"))
expected_months = []
for _ in range(12):
    expected_months.insert(0, "%04d-%02d" % (y, m))
    y, m = (y, m - 1) if m > 1 else (y - 1, 12)
if [r["month"] for r in rows] != expected_months:
    problems.append("months %r, expected the twelve up to %s" % ([r["month"] for r in rows], newest))
columns = ["mes", "cardapios", "aprovados", "aprovados-pct", "julgados", "fora-meta", "fora-meta-pct", "restricao"]
for r in rows:
    c = r["cells"]
    if list(c) != columns:
        problems.append("%s has the cells %r" % (r["month"], list(c)))
        continue
    want = (str(menus[r["month"]]), str(on_time[r["month"]]), share(on_time[r["month"]], menus[r["month"]]))
    if (c["cardapios"], c["aprovados"], c["aprovados-pct"]) != want:
        problems.append("%s: menus and approved by the limit date %r, expected %r" % (
            r["month"], (c["cardapios"], c["aprovados"], c["aprovados-pct"]), want))
    if c["fora-meta-pct"] != share(int(c["fora-meta"]), int(c["julgados"])) or int(c["julgados"]) > int(c["cardapios"]):
        problems.append("%s: outside the target %r of %r judged" % (r["month"], c["fora-meta-pct"], c["julgados"]))
if sum(menus.values()) == 0 or all(on_time[k] == menus[k] for k in menus):
    problems.append("the demo's group has no month with a late or open menu to tell the shares apart")
# the current month against the board's judgement of each of its menus
current = next((r["cells"] for r in rows if r["month"] == this_month), None)
summary = page["board"]["summary"]
found = re.match(r"(\d+) cardápios: .*, (\d+) fora da meta, (\d+) com restrição contratual", summary)
if current is None or found is None:
    problems.append("no current month %s on the page, or no board summary %r" % (this_month, summary))
elif (current["cardapios"], current["fora-meta"], current["restricao"]) != found.groups():
    problems.append("current month %r against the board's %r" % (current, summary))
# the chart draws what the table says: two bars a month with menus (one when none is judged)
bars = sum((r["cells"]["cardapios"] != "0") + (r["cells"]["julgados"] != "0") for r in rows)
if len(months["bars"]) != bars or months["points"] != sum(r["cells"]["cardapios"] != "0" for r in rows):
    problems.append("chart: %d bars and %d points for the table %r" % (len(months["bars"]), months["points"], rows))
for r in rows:
    if r["cells"]["cardapios"] != "0":
        title = next((b for b in months["bars"] if b.endswith("aprovados até a data limite")
                      and r["cells"]["mes"] in b), "")
        if r["cells"]["aprovados-pct"] not in title:
            problems.append("%s: the chart's bar says %r, the table %r" % (r["month"], title, r["cells"]["aprovados-pct"]))
# every point of the restrictions' line inside the chart, on an axis as high as the most of them
box_height = float(months["chartBox"].split()[3]) if months["chartBox"] else 0
if not all(0 < y < box_height for y in months["pointHeights"]):
    problems.append("restriction points %r outside the chart's %r" % (months["pointHeights"], months["chartBox"]))
if months["chartHeight"] < 100 or months["scripts"]:
    problems.append("chart %r px high, %d scripts on the page" % (months["chartHeight"], months["scripts"]))
# the groups are pages: the first has a next one, the group asked for one beside it
if group_name not in months["heading"] or "grupo=" not in page["first"]["next"] \
        or "grupo=" not in months["next"] + months["previous"]:
    problems.append("heading %r, pages beside %r %r" % (months["heading"], page["first"]["next"], months["next"]))
# the links keep the months shown
for link in (months["csv"], months["next"] + months["previous"]):
    if "ate=" + newest not in link:
        problems.append("link %r does not keep the last month %s" % (link, newest))
# the CSV: the same figures
csv = page["csv"]
lines = csv["text"].lstrip("\ufeff").split("\r\n")
if not csv["type"].startswith("text/csv") or "attachment" not in (csv["disposition"] or ""):
    problems.append("CSV answered as %r, %r" % (csv["type"], csv["disposition"]))
table = [[r["cells"][k].replace("—", "").rstrip("%") for k in columns] for r in rows]
for r, t in zip(rows, table):
    t[0] = r["month"][5:] + "/" + r["month"][:4]
if [l.split(";") for l in lines[1:-1]] != table or lines[-1] != "":
    problems.append("CSV %r against the table %r" % (lines, table))
if page["errors"]:
    problems.append("the browser logged errors (a refused style, a CSP violation): %r" % page["errors"])
for p in problems:
    print(p, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
head -c 8 "$WORK/months.png" | od -An -tx1 | grep -q "89 50 4e 47" || fail "no PNG screenshot"
[ -z "$SCREENSHOT" ] || cp "$WORK/months.png" "$SCREENSHOT"
say "passed: $(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["months"]["heading"])' "$WORK/page.json")"
