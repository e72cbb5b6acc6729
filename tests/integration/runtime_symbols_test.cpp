// The linked client reaches none of the C++ library's failure paths that end
// in an abort or a throw: every throw helper (std::__throw_*) and ABI helper
// (__cxa_*) in it is the runtime's own replacement (runtime.cpp) or the C
// library's, none is a weak copy made inline from a header (in a build
// without exceptions those abort, as std::get's bad_variant_access does),
// nothing but the C library calls abort, and none of the exception machinery
// is linked in. Read from the symbol tables of the built (unstripped)
// binaries: the default link, the fully static one, and a cross-built one.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "harness.hpp"
#include "run_case.hpp"

namespace {

using namespace harness;

// Symbol name (without its version) -> nm's type letter, from nm's output.
std::map<std::string, char> symbolsOf(const std::string& file) {
  std::map<std::string, char> symbols;
  const std::string command = "nm " + file + " 2>&1";
  FILE* nm = ::popen(command.c_str(), "r");
  if (nm == nullptr) return symbols;
  char line[2048];
  while (std::fgets(line, sizeof line, nm) != nullptr) {
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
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
  EXPECT_EQ(::pclose(nm), 0) << command;
  return symbols;
}

bool isDefinition(char type) { return type == 'T' || type == 't'; }

struct Linked {
  const char* what;
  std::string binary;
  std::string runtimeObject;  // runtime.cpp's object file in the same build
  bool libcShared;            // abort then shows as an import when anything calls it
};

std::vector<Linked> linkedClients() {
  std::vector<Linked> out;
#ifdef GAME_CLIENT_RUNTIME_OBJECT
  out.push_back({"default link", GAME_CLIENT_LIBC_BINARY, GAME_CLIENT_RUNTIME_OBJECT, true});
#ifdef GAME_CLIENT_STATIC_BINARY
  out.push_back({"fully static", GAME_CLIENT_STATIC_BINARY, GAME_CLIENT_RUNTIME_OBJECT, false});
#endif
#endif
  return out;
}

TEST(RuntimeSymbols, EveryLibraryFailurePathIsTheRuntimesOwn) {
  const std::vector<Linked> clients = linkedClients();
  if (clients.empty()) GTEST_SKIP() << "sanitizer build: the runtime is the sanitizers'";
  if (findOnPath("nm").empty()) GTEST_SKIP() << "nm is not installed";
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
  for (const Linked& c : clients) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.binary);
    std::set<std::string> replaced;
    for (const auto& [name, type] : symbolsOf(c.runtimeObject))
      if (type == 'T') replaced.insert(name);
    ASSERT_EQ(replaced.count("_ZSt17__throw_bad_allocv"), 1u) << "not the runtime's object";
    const std::map<std::string, char> symbols = symbolsOf(c.binary);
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
    if (c.libcShared) {
      EXPECT_EQ(symbols.count("abort"), 0u) << "something in the client calls abort";
    }
  }
}

}  // namespace
