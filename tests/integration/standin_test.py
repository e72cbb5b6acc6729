#!/usr/bin/python3
"""Runs game-client twice against the stand-in server (python websockets) and
checks that the server received each login text exactly, with fresh ids."""

import json
import re
import subprocess
import sys

LOGIN = re.compile(r'\{"clientID":(0|[1-9][0-9]{0,18}),"unsername":"Quorb"\}')


def main() -> int:
    client, server_script = sys.argv[1], sys.argv[2]
    server = subprocess.Popen([sys.executable, server_script], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
    try:
        ready = server.stderr.readline()  # "listening on ..." once bound
        if "listening" not in ready:
            print(f"server did not start: {ready!r}", file=sys.stderr)
            return 1
        ids = []
        for _ in range(2):
            run = subprocess.run([client], capture_output=True, timeout=30)
            if run.returncode != 0 or run.stdout or run.stderr:
                print(f"client failed: {run}", file=sys.stderr)
                return 1
            line = server.stdout.readline()
            match = LOGIN.fullmatch(line.rstrip("\n"))
            if not line.endswith("\n") or not match:
                print(f"server received {line!r}", file=sys.stderr)
                return 1
            if list(json.loads(line)) != ["clientID", "unsername"]:
                print(f"keys out of order: {line!r}", file=sys.stderr)
                return 1
            ids.append(int(match.group(1)))
        if ids[0] == ids[1]:
            print(f"two runs drew the same id {ids[0]}", file=sys.stderr)
            return 1
        print(f"received: {ids}")
        return 0
    finally:
        server.terminate()
        server.wait(timeout=10)


if __name__ == "__main__":
    sys.exit(main())
