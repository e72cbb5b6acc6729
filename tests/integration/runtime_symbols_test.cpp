// The linked client reaches none of the C++ library's failure paths that end
// in an abort or a throw: every throw helper (std::__throw_*) and ABI helper
// (__cxa_*) in it is the runtime's own replacement (runtime.cpp) or the C
// library's, none is a weak copy made inline from a header, no code of the
// client's own calls abort (in a build without exceptions a throw the headers
// make inline aborts, as std::get's bad_variant_access did), and none of the
// exception machinery is linked in. Read from the symbol tables of the built
// (unstripped) binaries, the default link, the fully static one and a
// cross-built one, and of the client's own object files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness.hpp"
#include "run_case.hpp"

extern char** environ;

namespace {

using namespace harness;

// What `nm FILE` writes to its standard output and error, run without a
// shell, so that FILE is one argument whatever its name holds; false when nm
// could not be run or did not exit 0.
bool runNm(const std::string& file, std::string& output) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    output = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  std::string program = "nm", argument = file;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, "nm", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    output = std::string("spawn nm: ") + std::strerror(spawned);
    return false;
  }
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(out[0], buffer, sizeof buffer)) != 0) {
    if (got > 0) {
      output.append(buffer, static_cast<std::size_t>(got));
    } else if (errno != EINTR) {
      break;
    }
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Symbol name (without its version) -> nm's type letter, from nm's output.
std::map<std::string, char> symbolsOf(const std::string& file) {
  std::map<std::string, char> symbols;
  std::string output;
  const bool ran = runNm(file, output);
  EXPECT_TRUE(ran) << "nm " << file << ": " << output;
  if (!ran) return symbols;
  std::string_view rest = output;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string s(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // "<address> <type> <name>" or "                 <type> <name>"
    const std::size_t name = s.rfind(' ');
    if (name == std::string::npos || name < 2 || s[name - 2] != ' ') continue;
    std::string n = s.substr(name + 1);
    n = n.substr(0, n.find('@'));
    const char type = s[name - 1];
    // A local alias (".localalias") of a global definition adds nothing.
    if (n.find('.') != std::string::npos) continue;
    symbols.emplace(n, type);
  }
  return symbols;
}

bool isDefinition(char type) { return type == 'T' || type == 't'; }

// The client's own code in the build: its core library and main's objects,
// given as one text with the files apart by '|'.
std::vector<std::string> ownObjects() {
  std::vector<std::string> files;
  std::string_view rest = kOwnObjects != nullptr ? kOwnObjects : "";
  while (!rest.empty()) {
    const std::size_t bar = rest.find('|');
    if (bar != 0) files.emplace_back(rest.substr(0, bar));
    rest.remove_prefix(bar == std::string_view::npos ? rest.size() : bar + 1);
  }
  return files;
}

std::vector<std::pair<const char*, std::string>> linkedClients() {
  std::vector<std::pair<const char*, std::string>> out;
  if (kOwnObjects == nullptr) return out;
  out.emplace_back("default link", kLibcBinary);
  if (kStaticBinary != nullptr) out.emplace_back("fully static", kStaticBinary);
  return out;
}

TEST(RuntimeSymbols, EveryLibraryFailurePathIsTheRuntimesOwn) {
  const std::vector<std::pair<const char*, std::string>> clients = linkedClients();
  ASSERT_FALSE(clients.empty()) << "no objects of the client named (GAME_CLIENT_OWN_OBJECTS)";
  if (findOnPath("nm").empty()) GTEST_SKIP() << "nm is not installed";
  std::set<std::string> replaced;
  for (const std::string& file : ownObjects()) {
    SCOPED_TRACE(file);
    const std::map<std::string, char> symbols = symbolsOf(file);
    ASSERT_FALSE(symbols.empty());
    EXPECT_EQ(symbols.count("abort"), 0u) << "the client's own code calls abort";
    const bool isRuntime = file.find("runtime.cpp.o") != std::string::npos;
    for (const auto& [name, type] : symbols)
      if (isRuntime && type == 'T') replaced.insert(name);
  }
  ASSERT_EQ(replaced.count("_ZSt17__throw_bad_allocv"), 1u) << "runtime.cpp's object not found";
  // The exception machinery, which one throw or one library call that throws
  // would bring back: the emergency pool (its 71 KiB allocation at every
  // start), the personality routine and, through the verbose terminate
  // handler, the demangler.
  const std::map<std::string, std::string> forbidden = {
      {"__cxa_demangle", "the demangler"},
      {"_ZN9__gnu_cxx27__verbose_terminate_handlerEv", "the verbose terminate handler"},
      {"_ZN12_GLOBAL__N_114emergency_poolE", "the emergency pool"},
      {"__cxa_allocate_exception", "exception allocation"},
      {"__cxa_throw", "throwing"},
      {"__gxx_personality_v0", "the C++ personality routine"},
  };
  // The C library's own, which it defines or the loader resolves.
  const std::set<std::string> fromTheCLibrary = {"__cxa_atexit", "__cxa_finalize",
                                                 "__cxa_at_quick_exit", "__cxa_thread_atexit_impl"};
  for (const auto& [what, binary] : clients) {
    SCOPED_TRACE(std::string(what) + ": " + binary);
    const std::map<std::string, char> symbols = symbolsOf(binary);
    ASSERT_EQ(symbols.count("main"), 1u) << "no symbol table: a stripped binary would pass";
    for (const auto& [name, type] : symbols) {
      const auto f = forbidden.find(name);
      EXPECT_TRUE(f == forbidden.end()) << f->second << " (" << name << ") is linked in";
      const bool helper =
          name.find("__throw_") != std::string::npos || name.rfind("__cxa_", 0) == 0;
      if (!helper || f != forbidden.end()) continue;
      if (fromTheCLibrary.count(name) != 0) continue;
      EXPECT_TRUE(replaced.count(name) != 0 && isDefinition(type))
          << name << " (nm type " << type << ") is not the runtime's replacement: "
          << (type == 'W' || type == 'w' ? "a header's inline copy, which aborts"
                                         : "the library's, which throws");
    }
  }
}

}  // namespace
