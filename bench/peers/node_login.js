// The same login with the node "ws" client: connect, send the login text,
// leave without a close handshake (as game-client does).
const WebSocket = require('ws');
const { randomBytes } = require('crypto');

const id = randomBytes(8).readBigUInt64BE() >> 1n;
const ws = new WebSocket('ws://localhost:40000/ws', { perMessageDeflate: false });
ws.on('open', () => {
  ws.send(`{"clientID":${id},"unsername":"Quorb"}\n`, (err) => process.exit(err ? 1 : 0));
});
ws.on('error', () => process.exit(1));
