// The build under test, from this program's compile definitions (see tested_build.hpp).
#include "tested_build.hpp"

namespace harness {

const char* const kClientBinary = GAME_CLIENT_BINARY;
#ifdef GAME_CLIENT_WRAPPER
const std::vector<std::string> kClientWrapper = {GAME_CLIENT_WRAPPER};
const bool kClientIsWindows = true;
#else
const std::vector<std::string> kClientWrapper = {};
const bool kClientIsWindows = false;
#endif
#ifdef GAME_CLIENT_EMULATOR
const std::vector<std::string> kClientEmulator = {GAME_CLIENT_EMULATOR};
#else
const std::vector<std::string> kClientEmulator = {};
#endif
#ifdef GAME_CLIENT_LIBC_BINARY
const char* const kLibcBinary = GAME_CLIENT_LIBC_BINARY;
#else
const char* const kLibcBinary = nullptr;
#endif
#ifdef GAME_CLIENT_STATIC_BINARY
const char* const kStaticBinary = GAME_CLIENT_STATIC_BINARY;
#else
const char* const kStaticBinary = nullptr;
#endif
#ifdef GAME_CLIENT_FATAL_PROBE
const char* const kFatalProbe = GAME_CLIENT_FATAL_PROBE;
#else
const char* const kFatalProbe = nullptr;
#endif
#ifdef GAME_CLIENT_FATAL_PROBE_SANITIZED
const bool kFatalProbeSanitized = true;
#else
const bool kFatalProbeSanitized = false;
#endif
#ifdef GAME_CLIENT_OWN_OBJECTS
const char* const kOwnObjects = GAME_CLIENT_OWN_OBJECTS;
#else
const char* const kOwnObjects = nullptr;
#endif
const char* const kSourceDir = GAME_CLIENT_SOURCE_DIR;

}  // namespace harness
