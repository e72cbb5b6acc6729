// One row of an integration table: a scripted server, and the outcome the
// real client must reach against it.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "harness.hpp"

namespace harness {

enum class Outcome {
  LoggedIn,       // exit 0, silent, exactly one login frame, then the connection ends
  Refused,        // exit 1, one fatal line with exactly `fatal` as its text
  RefusedPrefix,  // exit 1, one fatal line whose text starts with `fatal`
  Either,         // LoggedIn, or exit 1 with one fatal line: never a signal or a hang
};

struct RunCase {
  RunCase(std::string name_, Script script_, Outcome outcome_ = Outcome::LoggedIn,
          std::string fatal_ = "", std::chrono::milliseconds minElapsed_ = {})
      : name(std::move(name_)),
        script(std::move(script_)),
        outcome(outcome_),
        fatal(std::move(fatal_)),
        minElapsed(minElapsed_) {}

  std::string name;
  Script script;
  Outcome outcome;
  std::string fatal;
  std::chrono::milliseconds minElapsed;  // the run must take at least this long
};

inline void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

// Well under the client's 30 s bound, and far above any honest refusal.
inline constexpr std::chrono::seconds kPromptRefusal{10};

using AnswerFn = std::function<std::string(const std::string& key)>;

Script script(AnswerFn answer, std::string after = "",
              Script::Ending ending = Script::Ending::ReadToEnd);

// An answer with the given status line and fields, then the right accept value.
AnswerFn answer(std::string statusLine, std::string fields);

inline const std::string kStdFields = "Upgrade: websocket\r\nConnection: Upgrade\r\n";

// The request is the client's exact handshake request, with a well-formed key.
void expectValidRequest(const std::string& request);
// The client sent exactly one login frame after its request, then ended the
// connection; its id's digits go to *id when asked for.
void expectOneLoginFrame(const Record& rec, std::string* id = nullptr);

// Runs the client against the case's server and checks every property of its outcome.
void runAndCheck(const RunCase& c);

// One path through the client for tools that watch a whole run: a server
// script and the exit status it leads to.
struct WatchedPath {
  const char* name;
  Script script;
  int status;
};

// A successful login and a refused handshake.
std::vector<WatchedPath> successAndRefusal();

}  // namespace harness
