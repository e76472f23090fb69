#!/usr/bin/python3
"""The SMTP test server the demo keeps its mail in: a restart on the same folder goes on with
the numbers after the highest there, and overwrites no message it kept before."""
import os
import smtplib
import subprocess
import sys
import tempfile
import time

SINK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "smtp_sink.py")


def start(folder, port_file):
    if os.path.exists(port_file):
        os.remove(port_file)
    p = subprocess.Popen([sys.executable, SINK, "--dir", folder, "--port-file", port_file], stdin=subprocess.PIPE)
    deadline = time.monotonic() + 15
    while not os.path.exists(port_file):
        if p.poll() is not None or time.monotonic() > deadline:
            p.kill()
            sys.exit("smtp_sink.py did not write its port within 15 s")
        time.sleep(0.05)
    with open(port_file) as f:
        return p, int(f.read())


def send(port, subject):
    with smtplib.SMTP("127.0.0.1", port, timeout=10) as s:
        s.sendmail("a@demo.invalid", ["b@demo.invalid"], "Subject: %s\r\n\r\ncorpo\r\n" % subject)


def stop(p):
    p.terminate()
    p.wait(timeout=10)


def main():
    try:
        import aiosmtpd  # noqa: F401
    except ImportError:
        print("python3-aiosmtpd is not installed: skipped")
        return 77
    with tempfile.TemporaryDirectory() as work:
        folder, port_file = os.path.join(work, "mail"), os.path.join(work, "port")
        for subject in ("primeira", "segunda"):
            p, port = start(folder, port_file)
            try:
                send(port, subject)
            finally:
                stop(p)
        # a number left taken by a message whose data never came is not reused either
        open(os.path.join(folder, "0003.rcpt"), "w").close()
        p, port = start(folder, port_file)
        try:
            send(port, "terceira")
        finally:
            stop(p)
        kept = {}
        for name in sorted(os.listdir(folder)):
            if name.endswith(".eml"):
                with open(os.path.join(folder, name), "rb") as f:
                    kept[name] = f.read()
        subjects = {n: next(l for l in d.decode().splitlines() if l.startswith("Subject:")) for n, d in kept.items()}
        expected = {"0001.eml": "Subject: primeira", "0002.eml": "Subject: segunda", "0004.eml": "Subject: terceira"}
        if subjects != expected:
            print("messages kept: %r, expected %r" % (subjects, expected))
            return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
