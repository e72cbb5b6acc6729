// Every integration test process listens on the fixed port 127.0.0.1:40000 and
// may bind-mount files over /etc. Each gets network and mount namespaces of its
// own, so tests run in parallel and never touch the machine's files.
#pragma once

namespace harness {

// Moves this process (call it before any thread starts) into a new network
// namespace with loopback up and a new private mount namespace; a user other
// than root first gets a user namespace of its own in which it is root (files
// it creates stay its own). Where that is not allowed (no user namespaces, a
// chroot), it takes a machine-wide lock on the port instead, so such tests run
// one at a time, checks that no other program holds the port, and says so once
// on stderr. With ownWineServer, Windows programs run under wine get a wine
// server of their own, started inside these namespaces: wine's server makes the
// sockets of Windows programs, so a shared one would connect from the wrong network.
void isolateThisProcess(bool ownWineServer = false);

// True once isolateThisProcess gave this process its own network and a
// mount namespace whose mounts stay inside it.
bool isIsolated();

// True when this process shares the machine's network and another program
// already has 127.0.0.1:40000 or [::1]:40000: tests that use the port skip,
// and never connect to it.
bool portHeldByAnotherProgram();

// True when this process shares the machine's network and another program has
// 127.0.0.1:40000 or [::1]:40000 now: one that began listening after the check
// at the start, which a client run with no server of the test's reached in
// place of the refusal. In a network of the test's own, false. A program that
// listened and stopped between the two checks goes unseen.
bool portTakenSinceTheStart();

// The reason a test that expects no server skips when portTakenSinceTheStart().
inline constexpr const char* kPortTakenSinceTheStart =
    "another program began listening on port 40000 after this test process checked it, in the "
    "machine's network, which the tests share here (no network namespace): the client reached "
    "it, not the refusal this test checks";

}  // namespace harness
