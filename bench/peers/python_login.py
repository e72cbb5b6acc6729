#!/usr/bin/env python3
"""The same login with the python websockets client: connect, send the login
text, leave without a close handshake (as game-client does)."""

import asyncio
import os
import random

import websockets


async def main():
    ws = await websockets.connect("ws://localhost:40000/ws", compression=None)
    login = '{"clientID":%d,"unsername":"Quorb"}\n' % random.randrange(2**63 - 1)
    await ws.send(login)
    ws.transport.close()


asyncio.run(main())
os._exit(0)
