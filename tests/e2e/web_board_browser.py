#!/usr/bin/env python3
"""Drives headless Chromium through the status board over the DevTools protocol (on a pipe,
standard library only): opens the login form, logs in, loads the board and prints what the
page holds as JSON (its rows and cells, the summary, the month, what the page's script can see
of the cookies, and what the browser logged). With --screenshot it also saves the page."""

import argparse
import base64
import fcntl
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time


class Browser:
    def __init__(self, binary, size):
        self.profile = tempfile.mkdtemp(prefix="board-chromium.")
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()

        def wire_pipes():  # the browser reads commands on fd 3 and answers on fd 4
            high_r = fcntl.fcntl(to_browser_r, fcntl.F_DUPFD, 10)  # out of the way of 3 and 4 first
            high_w = fcntl.fcntl(from_browser_w, fcntl.F_DUPFD, 10)
            os.dup2(high_r, 3)
            os.dup2(high_w, 4)

        args = [binary, "--headless=new", "--no-sandbox", "--disable-gpu", "--ignore-certificate-errors",
                "--remote-debugging-pipe", "--no-first-run", "--no-default-browser-check",
                "--disable-extensions", "--disable-background-networking", "--lang=pt-BR",
                "--user-data-dir=" + self.profile, "--window-size=" + size, "about:blank"]
        self.process = subprocess.Popen(args, preexec_fn=wire_pipes, pass_fds=(3, 4),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=open(os.environ.get("BOARD_BROWSER_LOG", os.devnull), "w"))
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.session = None

    def close(self):
        try:
            self.send("Browser.close", session=False)
        except Exception:
            pass
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
        shutil.rmtree(self.profile, ignore_errors=True)

    def _read_message(self, deadline):
        while b"\0" not in self.buffer:
            if time.monotonic() > deadline:
                raise TimeoutError("the browser did not answer in time")
            chunk = os.read(self.from_browser, 1 << 16)
            if not chunk:
                raise RuntimeError("the browser closed its pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=True, timeout=30):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            answer = self._read_message(deadline)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError("%s: %s" % (method, answer["error"]))
                return answer.get("result", {})
            self.events.append(answer)

    def wait_event(self, method, timeout=30):
        deadline = time.monotonic() + timeout
        for i, event in enumerate(self.events):
            if event.get("method") == method:
                del self.events[: i + 1]
                return event
        while True:
            event = self._read_message(deadline)
            if event.get("method") == method:
                self.events.clear()
                return event
            self.events.append(event)

    def attach(self):
        targets = self.send("Target.getTargets", session=False)["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        self.session = self.send("Target.attachToTarget", {"targetId": page["targetId"], "flatten": True},
                                 session=False)["sessionId"]
        self.send("Page.enable")
        self.send("Log.enable")
        self.send("Runtime.enable")

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if "exceptionDetails" in result:
            raise RuntimeError("script failed: %s" % result["exceptionDetails"])
        return result["result"].get("value")

    def load(self, action):
        """Runs action (a navigation) and waits for the page it leads to."""
        self.events = [e for e in self.events if e.get("method") != "Page.loadEventFired"]
        action()
        self.wait_event("Page.loadEventFired")


READ_PAGE = """JSON.stringify({
  title: document.title,
  path: location.pathname + location.search,
  cookies: document.cookie,
  message: (document.getElementById('mensagem') || {}).textContent || '',
  summary: (document.getElementById('resumo') || {}).textContent || '',
  month: (document.getElementById('mes') || {}).value || '',
  csv: (document.getElementById('log-csv') || {}).href || '',
  rows: [...document.querySelectorAll('#quadro tbody tr')].map(tr => ({
    branch: tr.dataset.filial, service: tr.dataset.servico,
    cells: Object.fromEntries([...tr.cells].map(td => [td.classList[0], td.textContent]))}))
})"""


def log_in(browser, base, operator, password_file):
    """Opens the login form and logs in; returns what the form's page held."""
    password = next(line.split()[1] for line in open(password_file, encoding="utf-8")
                    if line.split() and line.split()[0] == operator)
    browser.load(lambda: browser.send("Page.navigate", {"url": base + "/login"}))
    login_page = json.loads(browser.evaluate(READ_PAGE))
    fill = ("document.getElementById('operador').value = %s;"
            "document.getElementById('senha').value = %s;"
            "document.getElementById('entrar').click();") % (json.dumps(operator), json.dumps(password))
    browser.load(lambda: browser.evaluate(fill))
    return login_page


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--browser", default="chromium")
    parser.add_argument("--url", required=True, help="https://HOST:PORT/")
    parser.add_argument("--operator", required=True)
    parser.add_argument("--password-file", required=True, help="the demo's file: CODE PASSWORD per line")
    parser.add_argument("--screenshot")
    parser.add_argument("--size", default="1280,860")
    args = parser.parse_args()

    browser = Browser(args.browser, args.size)
    try:
        browser.attach()
        login_page = log_in(browser, args.url.rstrip("/"), args.operator, args.password_file)
        board = json.loads(browser.evaluate(READ_PAGE))
        if args.screenshot:
            shot = browser.send("Page.captureScreenshot", {"format": "png"})
            with open(args.screenshot, "wb") as out:
                out.write(base64.b64decode(shot["data"]))
        logged = [e["params"]["entry"]["text"] for e in browser.events
                  if e.get("method") == "Log.entryAdded" and e["params"]["entry"]["level"] == "error"]
        print(json.dumps({"login": login_page, "board": board, "errors": logged}, ensure_ascii=False))
    finally:
        browser.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
