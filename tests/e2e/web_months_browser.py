#!/usr/bin/env python3
"""Drives headless Chromium to the board's view over months: logs in, opens /meses for a group,
prints as JSON what the page holds (its table, what the chart draws, its links), the same
figures fetched as CSV with the browser's session, and the board of one month for the same
group. With --screenshot it also saves the page."""

import argparse
import base64
import json
import os
import ssl
import sys
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_board_browser import Browser, READ_PAGE, log_in  # noqa: E402

READ_MONTHS = """JSON.stringify({
  title: document.title,
  path: location.pathname + location.search,
  heading: (document.getElementById('titulo') || {}).textContent || '',
  message: (document.getElementById('mensagem') || {}).textContent || '',
  csv: (document.getElementById('meses-csv') || {}).href || '',
  next: (document.getElementById('proximo') || {}).href || '',
  previous: (document.getElementById('anterior') || {}).href || '',
  board: (document.getElementById('painel') || {}).href || '',
  bars: [...document.querySelectorAll('#grafico rect.barra')].map(r => r.querySelector('title').textContent),
  points: document.querySelectorAll('#grafico circle').length,
  pointHeights: [...document.querySelectorAll('#grafico circle')].map(c => +c.getAttribute('cy')),
  chartBox: (document.getElementById('grafico') || {getAttribute: () => ''}).getAttribute('viewBox'),
  chartHeight: (document.getElementById('grafico') || {getBoundingClientRect: () => ({height: 0})})
    .getBoundingClientRect().height,
  scripts: document.scripts.length,
  rows: [...document.querySelectorAll('#meses tbody tr')].map(tr => ({
    month: tr.dataset.mes,
    cells: Object.fromEntries([...tr.cells].map(td => [td.classList[0], td.textContent]))}))
})"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--browser", default="chromium")
    parser.add_argument("--url", required=True, help="https://HOST:PORT/")
    parser.add_argument("--operator", required=True)
    parser.add_argument("--password-file", required=True)
    parser.add_argument("--group", required=True)
    parser.add_argument("--board-month", required=True, help="AAAA-MM: the board's month to read beside")
    parser.add_argument("--screenshot")
    parser.add_argument("--size", default="1100,1000")
    args = parser.parse_args()

    browser = Browser(args.browser, args.size)
    try:
        browser.attach()
        base = args.url.rstrip("/")
        log_in(browser, base, args.operator, args.password_file)
        # from the board, through its link, to the group asked for
        browser.load(lambda: browser.evaluate("document.getElementById('ver-meses').click()"))
        first = json.loads(browser.evaluate(READ_MONTHS))
        browser.load(lambda: browser.send("Page.navigate", {"url": base + "/meses?grupo=" + args.group}))
        months = json.loads(browser.evaluate(READ_MONTHS))
        if args.screenshot:
            shot = browser.send("Page.captureScreenshot", {"format": "png"})
            with open(args.screenshot, "wb") as out:
                out.write(base64.b64decode(shot["data"]))
        logged = [e["params"]["entry"]["text"] for e in browser.events
                  if e.get("method") == "Log.entryAdded" and e["params"]["entry"]["level"] == "error"]
        cookies = browser.send("Network.getAllCookies").get("cookies", [])
        browser.load(lambda: browser.send("Page.navigate", {
            "url": base + "/?mes=%s&grupo=%s" % (args.board_month, args.group)}))
        board = json.loads(browser.evaluate(READ_PAGE))
    finally:
        browser.close()

    # the CSV link with the browser's session cookie (the certificate is the test's own)
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    request = urllib.request.Request(months["csv"], headers={
        "Cookie": "; ".join("%s=%s" % (c["name"], c["value"]) for c in cookies)})
    with urllib.request.urlopen(request, context=context) as answer:
        csv = {"type": answer.headers.get("Content-Type"), "disposition": answer.headers.get("Content-Disposition"),
               "text": answer.read().decode("utf-8")}
    print(json.dumps({"first": first, "months": months, "csv": csv, "board": board, "errors": logged},
                     ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
