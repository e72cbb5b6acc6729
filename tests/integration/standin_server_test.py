#!/usr/bin/env python3
"""The stand-in server on its own, driven by a raw RFC 6455 client written
here (so the check does not lean on the websockets version under test): the
opening handshake, what it prints for each message, the close it sends for
an unknown path, and --once ending after the first connection.

Usage: standin_server_test.py SERVER_SCRIPT
Listens on 127.0.0.1:40000: run it in a network namespace of its own.
"""

import base64
import hashlib
import os
import socket
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from soak_test import Server  # noqa: E402

GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
TEXT, BINARY, CLOSE = 0x1, 0x2, 0x8
LOGIN = b'{"clientID":4071757313582679783,"unsername":"Quorb"}\n'

# name, path, frames sent (opcode, payload), lines printed, close code the server sends
CASES = [
    ("a login is printed as received", "/ws", [(TEXT, LOGIN)], [LOGIN.decode()], None),
    ("an unknown path is closed with 1008", "/other", [(TEXT, b"lost\n")], [], 1008),
    ("text without a line feed gets one", "/ws", [(TEXT, b"hello")], ["hello\n"], None),
    ("two messages, two lines", "/ws", [(TEXT, b"a"), (TEXT, b"b\n")], ["a\n", "b\n"], None),
    ("binary is printed as UTF-8", "/ws", [(BINARY, "\u00e9t\u00e9\n".encode())], ["\u00e9t\u00e9\n"],
     None),
]


class Connection:
    """A socket and the bytes received on it that are not read yet."""

    def __init__(self, sock):
        self.sock = sock
        self.pending = b""

    def receive_until(self, done):
        while not done(self.pending):
            chunk = self.sock.recv(4096)
            if not chunk:
                raise AssertionError(f"connection ended; received {self.pending!r}")
            self.pending += chunk

    def take(self, n):
        self.receive_until(lambda data: len(data) >= n)
        data, self.pending = self.pending[:n], self.pending[n:]
        return data


def open_connection(path):
    """Connects and completes the handshake; fails unless the answer is a correct 101."""
    sock = socket.create_connection(("127.0.0.1", 40000), timeout=10)
    key = base64.b64encode(os.urandom(16)).decode()
    sock.sendall((f"GET {path} HTTP/1.1\r\nHost: localhost:40000\r\nUpgrade: websocket\r\n"
                  f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                  "Sec-WebSocket-Version: 13\r\n\r\n").encode())
    conn = Connection(sock)
    conn.receive_until(lambda data: b"\r\n\r\n" in data)
    head, _, conn.pending = conn.pending.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    if not lines[0].startswith("HTTP/1.1 101"):
        raise AssertionError(f"status line {lines[0]!r}")
    fields = {k.strip().lower(): v.strip() for k, _, v in (line.partition(":") for line in lines[1:])}
    want = base64.b64encode(hashlib.sha1((key + GUID).encode()).digest()).decode()
    if fields.get("sec-websocket-accept") != want:
        raise AssertionError(f"accept {fields.get('sec-websocket-accept')!r}, want {want!r}")
    return conn


def send_frame(sock, opcode, payload):
    mask = os.urandom(4)
    header = bytes([0x80 | opcode])
    if len(payload) < 126:
        header += bytes([0x80 | len(payload)])
    else:
        header += bytes([0x80 | 126]) + struct.pack("!H", len(payload))
    sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))


def read_close_code(conn):
    """The code of the close frame the server sends next."""
    b0, b1 = conn.take(2)
    if b0 != 0x80 | CLOSE or b1 & 0x80 or (b1 & 0x7F) < 2 or (b1 & 0x7F) > 125:
        raise AssertionError(f"not a close frame: {b0:#x} {b1:#x}")
    payload = conn.take(b1 & 0x7F)
    return struct.unpack("!H", payload[:2])[0]


def run_case(server, printed, case):
    name, path, frames, lines, close_code = case
    conn = open_connection(path)
    try:
        if close_code is not None:
            got = read_close_code(conn)
            if got != close_code:
                raise AssertionError(f"close code {got}, want {close_code}")
        for opcode, payload in frames:
            try:
                send_frame(conn.sock, opcode, payload)
            except OSError:
                if close_code is None:
                    raise
    finally:
        # Like the client: no close frame, the connection simply ends.
        conn.sock.close()
    want = printed + len(lines)
    if server.wait_for(want, timeout=10) < want:
        raise AssertionError(f"printed {server.lines[printed:]!r}, want {lines!r}")
    return want


def check_once(script):
    """--once: the first connection is printed, then the server exits 0."""
    proc = subprocess.Popen([sys.executable, script, "--once"], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    try:
        if "listening" not in proc.stderr.readline():
            raise AssertionError("--once: server did not start")
        conn = open_connection("/ws")
        send_frame(conn.sock, TEXT, LOGIN)
        conn.sock.close()
        out, err = proc.communicate(timeout=10)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    if proc.returncode != 0 or out != LOGIN.decode():
        raise AssertionError(f"--once: exit {proc.returncode}, printed {out!r}, stderr {err!r}")


def main():
    script = sys.argv[1]
    failures = []
    server = Server(script)
    printed = 0
    try:
        for case in CASES:
            try:
                printed = run_case(server, printed, case)
            except (AssertionError, OSError) as e:
                failures.append(f"{case[0]}: {e}")
                printed = len(server.lines)
        # What the unknown path sent would show up before a later case's lines.
        want = [line for case in CASES for line in case[3]]
        if server.lines != want:
            failures.append(f"all printed {server.lines!r}, want {want!r}")
    finally:
        server.stop()
    err = server.proc.stderr.read()
    try:
        check_once(script)
    except (AssertionError, OSError, subprocess.TimeoutExpired) as e:
        failures.append(str(e))
    for f in failures:
        print(f"FAIL {f}", file=sys.stderr)
    if failures and err:
        print(f"server stderr:\n{err}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
