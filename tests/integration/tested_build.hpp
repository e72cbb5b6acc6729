// What an integration test program tests: the client, what it starts under,
// and the files built beside it. Each program's own tested_build.cpp sets them
// from that program's compile definitions, so the harness and the test files
// that several programs share are compiled once per build tree.
#pragma once

#include <string>
#include <vector>

namespace harness {

// The client under test (GAME_CLIENT_BINARY).
extern const char* const kClientBinary;
// The command the client under test always runs under: wine for the Windows build.
extern const std::vector<std::string> kClientWrapper;
extern const bool kClientIsWindows;
// The emulator the client under test starts under: qemu for a build of another
// architecture. Tools that trace the client (valgrind, strace) would see it instead.
extern const std::vector<std::string> kClientEmulator;
// The client linked the default way, C library shared; nullptr where none is named.
extern const char* const kLibcBinary;
// The fully static client; nullptr where the build makes none.
extern const char* const kStaticBinary;
// The stand-in for main that ends in the fatal report; nullptr in a build without one.
extern const char* const kFatalProbe;
// The stand-in is the sanitizer build's: the C++ runtime's failure paths in it
// are the sanitizers', not the client's.
extern const bool kFatalProbeSanitized;
// The client's own object files and archives, apart by '|'; nullptr where not given.
extern const char* const kOwnObjects;
// The source tree, whose docs some tests hold the client to.
extern const char* const kSourceDir;

// Leaves the test NAME out of this program where neverRunsHere() holds: one
// that can never run against the build it tests (by what that build is, not
// for want of a tool on the machine) is not listed, so every skip names what
// the machine lacks. Called at namespace scope beside the test; the entry
// point asks neverRunsHere() once the constants above are made.
bool leaveOutWhere(const char* name, bool (*neverRunsHere)());

}  // namespace harness
