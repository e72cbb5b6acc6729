#!/usr/bin/env python3
"""Stand-in game server for trying game-client.

Listens on 127.0.0.1:40000, accepts WebSocket connections on path /ws and
prints every message it receives to stdout, one line each, exactly as
received (a login text already ends in a line feed; one is added otherwise).
Built on Debian's python3-websockets, an independent RFC 6455 implementation,
version 10 (Debian 12) to 15 (Debian 13). A connection to another path is
closed at once with code 1008.

Usage: python3 server/game_server.py [--host H] [--port N] [--once]
  --once  exit after the first connection ends (handy for scripts)
Any python3 that imports websockets 10 or later runs it.
"""

import argparse
import asyncio
import sys

import websockets
from websockets.exceptions import ConnectionClosed


def request_path(ws) -> str:
    """The path the client asked for. Everything else used here (serve, a
    handler taking the connection, async iteration, close) is common to
    websockets 10 (Debian 12) and 15 (Debian 13); the path moved from the
    connection (ws.path, up to 13) to its request (ws.request.path, 14 on)."""
    request = getattr(ws, "request", None)
    return request.path if request is not None else ws.path


async def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=40000)
    parser.add_argument("--once", action="store_true")
    args = parser.parse_args()

    finished = asyncio.get_running_loop().create_future()

    async def handler(ws):
        try:
            if request_path(ws) != "/ws":
                await ws.close(1008, "unknown path")
                return
            async for message in ws:
                text = message if isinstance(message, str) else message.decode("utf-8", "replace")
                sys.stdout.write(text if text.endswith("\n") else text + "\n")
                sys.stdout.flush()
        except ConnectionClosed:
            pass  # the client sends no close frame: its connection simply ends
        finally:
            if args.once and not finished.done():
                finished.set_result(None)

    # The client offers no compression, so none is negotiated; it never reads,
    # so the server sends no pings.
    async with websockets.serve(handler, args.host, args.port,
                                compression=None, ping_interval=None):
        print(f"listening on ws://{args.host}:{args.port}/ws", file=sys.stderr, flush=True)
        if args.once:
            await finished
        else:
            await asyncio.Future()
    return 0


if __name__ == "__main__":
    try:
        sys.exit(asyncio.run(main()))
    except KeyboardInterrupt:
        sys.exit(0)
