// Test harness for running the real game-client binary against a scripted
// server on 127.0.0.1:40000. Every wait is bounded.
#pragma once

#include <chrono>
#include <cstddef>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tested_build.hpp"

namespace harness {

// What the scripted server does with the one connection it accepts.
struct Script {
  // The bytes sent once the request has arrived, given the request's key.
  std::function<std::string(const std::string& key)> answer;
  std::size_t dripChunk = 0;  // >0: send the answer this many bytes at a time, with pauses
  std::string after;          // sent right after the answer, in the same write
  std::string flood;          // then sent over and over until the client goes away
  std::string afterFrame;     // sent once the client's first whole frame has arrived
  enum class Ending {
    ReadToEnd,          // record what the client sends until it goes away (a
                        // server with no answer function stays silent meanwhile)
    CloseAfterAnswer,   // close as soon as the answer is out
    ResetAfterAnswer,   // abort the connection (RST) once the answer is out
    CloseBeforeAnswer,  // close without answering
  } ending = Ending::ReadToEnd;
};

// What the scripted server saw.
struct Record {
  bool accepted = false;
  std::string request;    // up to and including the empty line
  std::string rest;       // everything the client sent after the request
  bool sawEnd = false;    // the client's side of the connection ended (FIN or reset)
  bool sawReset = false;  // it ended with a reset (RST), not with a FIN alone
};

// The Sec-WebSocket-Key of a recorded request; empty if it has none.
std::string requestKey(const std::string& request);

// A new empty file under the test's temporary directory, its name starting with stem.
std::string uniqueTempFile(const std::string& stem);

// A file bound over target (in this process's private mount namespace) until
// destroyed: a new file holding text, or an existing path (a device).
class BoundFile {
 public:
  struct Existing {
    std::string path;
  };
  BoundFile(const std::string& target, const std::string& text);
  BoundFile(const std::string& target, const Existing& source);
  ~BoundFile();
  BoundFile(const BoundFile&) = delete;
  BoundFile& operator=(const BoundFile&) = delete;

 private:
  std::string target_, made_;
};

// The standard valid answer for key.
std::string validAnswer(const std::string& key);

// A listener on 127.0.0.1:40000 serving one connection by its script.
class ScriptedServer {
 public:
  explicit ScriptedServer(Script script);
  ~ScriptedServer();
  // Waits for the connection to finish (bounded) and returns what was seen.
  Record finish();
  // For a client known never to have connected: stops waiting for it at once.
  Record abandon();

 private:
  void serve();
  Script script_;
  Record record_;
  int listenFd_ = -1;
  std::thread thread_;
  bool joined_ = false;
};

// A listener on port 40000 of 127.0.0.1 (AF_INET) or ::1 (AF_INET6) whose
// backlog is full: the SYNs of a further connect are dropped, so it never
// completes. Until destroyed.
class FullBacklogListener {
 public:
  explicit FullBacklogListener(int family);
  ~FullBacklogListener();
  FullBacklogListener(const FullBacklogListener&) = delete;
  FullBacklogListener& operator=(const FullBacklogListener&) = delete;

 private:
  std::vector<int> fds_;  // the listener, then the connections that fill its backlog
};

struct RunResult {
  bool exited = false;  // ended by exit(), not by a signal or by the harness
  int status = -1;      // exit status when exited
  int signal = 0;       // the signal that ended it, if any
  bool killed = false;  // the harness killed it at its time limit
  std::string out, err;
  std::chrono::milliseconds elapsed{0};
  long maxRssKb = 0;  // the process's peak resident set
};

// How the client's standard streams are set up.
enum class Streams {
  Captured,               // stdout and stderr are pipes the harness reads
  StderrBroken,           // stderr is a pipe whose reader is already gone
  StderrClosed,           // descriptor 2 is closed when the client starts
  StderrFullNonBlocking,  // stderr is a non-blocking pipe, full when the client starts,
                          // read only after RunOptions::stderrReadDelay or once the
                          // client has ended, whichever is first (the filler is left
                          // out of RunResult::err)
};

struct RunOptions {
  std::chrono::seconds limit{45};      // the client is killed if it outlives this
  std::vector<std::string> wrapper{};  // a command the client runs under (valgrind, strace)
  std::string binary = kClientBinary;
  Streams streams = Streams::Captured;
  std::vector<std::string> env{};  // NAME=value entries; each replaces an inherited NAME
  std::chrono::milliseconds stderrReadDelay{0};  // for Streams::StderrFullNonBlocking
};

// Runs game-client as options say and collects what it did.
RunResult runClient(const RunOptions& options = {});

// The full path of program in a directory of PATH; empty if it is in none.
std::string findOnPath(const std::string& program);

// A new zone file (RFC 8536, version 1) with one fixed offset east of UTC and
// no transitions; TZ=:<file> selects it. POSIX TZ strings stop at 24 hours; a
// zone file takes any offset, and the C library loads it as it loads a system zone.
std::string zoneFile(std::chrono::seconds east);

// The system clock now, as the client reads it (time() may lag it by a tick).
std::time_t preciseNow();

// Every fatal-line stamp "YYYY/MM/DD HH:MM:SS" that a zone east of UTC by
// east can show from before to after.
std::vector<std::string> stampsBetween(std::time_t before, std::time_t after,
                                       std::chrono::seconds east);

// True if err is exactly one fatal line "YYYY/MM/DD HH:MM:SS <text>\n".
bool isOneFatalLine(const std::string& err);
// The text of a fatal line, after the timestamp.
std::string fatalText(const std::string& err);

}  // namespace harness
