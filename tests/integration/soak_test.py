#!/usr/bin/env python3
"""Soak against the stand-in server (python websockets): N consecutive logins,
then M clients started at once. Every run must exit 0 silently and every login
must arrive exactly once.

Usage: soak_test.py CLIENT SERVER_SCRIPT [--sequential N] [--concurrent M] [--wrapper CMD]
"""

import argparse
import json
import re
import subprocess
import sys
import threading
import time

LOGIN = re.compile(r'\{"clientID":(0|[1-9][0-9]{0,18}),"unsername":"Quorb"\}\n')


class Server:
    """The stand-in server, its received lines collected by a reader thread."""

    def __init__(self, script):
        self.proc = subprocess.Popen([sys.executable, script], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        if "listening" not in self.proc.stderr.readline():
            raise SystemExit("stand-in server did not start")
        self.lines = []
        self.cond = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            with self.cond:
                self.lines.append(line)
                self.cond.notify_all()

    def wait_for(self, count, timeout=30):
        with self.cond:
            self.cond.wait_for(lambda: len(self.lines) >= count, timeout)
            return len(self.lines)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        self.reader.join(timeout=10)


def check_run(run, failures):
    if run.returncode != 0 or run.stdout or run.stderr:
        failures.append(f"exit {run.returncode}, stdout {run.stdout!r}, stderr {run.stderr!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("client")
    parser.add_argument("server")
    parser.add_argument("--sequential", type=int, default=1000)
    parser.add_argument("--concurrent", type=int, default=50)
    parser.add_argument("--wrapper", default=None, help="a command the client runs under (wine)")
    args = parser.parse_args()
    command = ([args.wrapper] if args.wrapper else []) + [args.client]

    server = Server(args.server)
    failures = []
    try:
        start = time.monotonic()
        for _ in range(args.sequential):
            check_run(subprocess.run(command, capture_output=True, timeout=60), failures)
        sequential_s = time.monotonic() - start

        start = time.monotonic()
        procs = [subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                 for _ in range(args.concurrent)]
        for p in procs:
            out, err = p.communicate(timeout=60)
            check_run(subprocess.CompletedProcess(p.args, p.returncode, out, err), failures)
        concurrent_s = time.monotonic() - start

        expected = args.sequential + args.concurrent
        server.wait_for(expected)
    finally:
        server.stop()
    got = len(server.lines)  # after the server is gone: a duplicate would show here

    bad = [line for line in server.lines if not LOGIN.fullmatch(line)]
    ids = [json.loads(line)["clientID"] for line in server.lines if LOGIN.fullmatch(line)]
    duplicates = len(ids) - len(set(ids))
    print(f"sequential: {args.sequential} logins in {sequential_s:.2f} s "
          f"({1000 * sequential_s / max(args.sequential, 1):.2f} ms each); "
          f"concurrent: {args.concurrent} in {concurrent_s:.2f} s; "
          f"received {got} of {expected}; client failures {len(failures)}; "
          f"malformed {len(bad)}; duplicate ids {duplicates}")
    for f in failures[:5]:
        print("failure:", f)
    for line in bad[:5]:
        print("malformed:", repr(line))
    ok = not failures and not bad and got == expected and duplicates == 0
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
