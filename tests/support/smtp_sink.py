#!/usr/bin/python3
"""A real SMTP server for the tests: stores every message it accepts in a folder, one
NNNN.eml with the data as received and NNNN.rcpt with the envelope recipients, and refuses
the recipients it is told to. The numbers go on from the highest already in the folder, so a
restart on the same folder (the demo's) overwrites nothing. Writes its port to the port file
once it listens; ends on SIGTERM or when its standard input closes.

    smtp_sink.py --dir DIR --port-file FILE [--refuse ADDRESS ...]
"""
import argparse
import os
import re
import signal
import socket
import sys
import threading

from aiosmtpd.controller import Controller


def highest_number(folder):
    numbers = [int(m.group(1)) for m in map(re.compile(r"^(\d+)\.(eml|rcpt|tmp)$").match, os.listdir(folder)) if m]
    return max(numbers, default=0)


class Sink:
    def __init__(self, folder, refuse):
        self.folder = folder
        self.refuse = {a.lower() for a in refuse}
        self.count = highest_number(folder)
        self.lock = threading.Lock()

    def claim(self):
        """The next free number, its .rcpt created exclusively: never one already taken."""
        with self.lock:
            while True:
                self.count += 1
                base = os.path.join(self.folder, "%04d" % self.count)
                try:
                    return base, os.open(base + ".rcpt", os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
                except FileExistsError:
                    continue

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.refuse:
            return "550 5.1.1 Caixa postal inexistente: " + address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        base, rcpt = self.claim()
        with open(base + ".tmp", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        with os.fdopen(rcpt, "w", encoding="utf-8") as f:
            f.write(envelope.mail_from + "\n" + "\n".join(envelope.rcpt_tos) + "\n")
        os.rename(base + ".tmp", base + ".eml")
        return "250 Message accepted for delivery"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--port-file", required=True)
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--refuse", action="append", default=[])
    a = p.parse_args()
    os.makedirs(a.dir, exist_ok=True)
    port = a.port or free_port()
    controller = Controller(Sink(a.dir, a.refuse), hostname="127.0.0.1", port=port)
    controller.start()
    with open(a.port_file + ".tmp", "w") as f:
        f.write(str(port))
    os.rename(a.port_file + ".tmp", a.port_file)
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    signal.signal(signal.SIGINT, lambda *_: done.set())

    def watch_stdin():
        try:
            while sys.stdin.read(1):
                pass
        except Exception:
            pass
        if not sys.stdin.isatty():
            done.set()

    if not sys.stdin.isatty() and os.environ.get("SMTP_SINK_DETACHED") != "1":
        threading.Thread(target=watch_stdin, daemon=True).start()
    done.wait()
    controller.stop()


if __name__ == "__main__":
    main()
