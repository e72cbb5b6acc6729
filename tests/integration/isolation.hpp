// Every integration test process listens on the fixed port 127.0.0.1:40000 and
// may bind-mount files over /etc. Each gets network and mount namespaces of its
// own, so tests run in parallel and never touch the machine's files.
#pragma once

namespace harness {

// Moves this process (call it before any thread starts) into a new network
// namespace with loopback up and a new private mount namespace. Where that is
// not allowed (not root, no namespaces), it takes a machine-wide lock on the
// port instead, so such tests run one at a time, and says so once on stderr.
// With ownWineServer, Windows programs run under wine get a wine server of
// their own, started inside these namespaces: wine's server makes the sockets
// of Windows programs, so a shared one would connect from the wrong network.
void isolateThisProcess(bool ownWineServer = false);

// True once isolateThisProcess gave this process its own network and a
// mount namespace whose mounts stay inside it.
bool isIsolated();

}  // namespace harness
