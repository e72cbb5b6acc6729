#include "harness.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <stdexcept>

#include "frame_decoder.hpp"
#include "handshake.hpp"
#include "loopback.hpp"

extern char** environ;

namespace harness {

using gameclient::acceptValueFor;

namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Waits for fd to become readable until deadline; false on timeout.
bool waitReadable(int fd, SteadyClock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

void sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;  // the client may already be gone; that is its business
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string requestKey(const std::string& request) {
  static const std::regex re("\r\nSec-WebSocket-Key: ([^\r]*)\r\n");
  std::smatch m;
  return std::regex_search(request, m, re) ? m[1].str() : std::string();
}

std::string uniqueTempFile(const std::string& stem) {
  std::string name = testing::TempDir() + stem + "-XXXXXX";
  int fd = ::mkstemp(name.data());
  if (fd < 0) die("mkstemp " + name);
  ::close(fd);
  return name;
}

namespace {

std::string fileHolding(const std::string& text) {
  std::string name = uniqueTempFile("game-client-bound");
  std::ofstream(name) << text;
  return name;
}

void bindOver(const std::string& source, const std::string& target) {
  if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
    throw std::runtime_error("bind " + target + ": " + std::strerror(errno));
}

}  // namespace

BoundFile::BoundFile(const std::string& target, const std::string& text)
    : target_(target), made_(fileHolding(text)) {
  bindOver(made_, target);
}

BoundFile::BoundFile(const std::string& target, const Existing& source) : target_(target) {
  bindOver(source.path, target);
}

BoundFile::~BoundFile() {
  ::umount(target_.c_str());
  if (!made_.empty()) std::remove(made_.c_str());
}

std::string validAnswer(const std::string& key) {
  return "HTTP/1.1 101 Switching Protocols\r\n"
         "Upgrade: websocket\r\n"
         "Connection: Upgrade\r\n"
         "Sec-WebSocket-Accept: " +
         acceptValueFor(key).value() + "\r\n\r\n";
}

ScriptedServer::ScriptedServer(Script script) : script_(std::move(script)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) die("socket");
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const SocketAddress addr = loopbackAddress(AF_INET);
  if (::bind(listenFd_, addr.get(), addr.length) != 0) die("bind :40000");
  if (::listen(listenFd_, 8) != 0) die("listen");
  thread_ = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer() {
  if (!joined_) finish();
}

Record ScriptedServer::abandon() {
  if (!joined_) ::shutdown(listenFd_, SHUT_RDWR);  // wakes the wait for a connection
  return finish();
}

Record ScriptedServer::finish() {
  if (!joined_) {
    thread_.join();
    joined_ = true;
    ::close(listenFd_);
  }
  return record_;
}

void ScriptedServer::serve() {
  const auto start = SteadyClock::now();
  if (!waitReadable(listenFd_, start + std::chrono::seconds(15))) return;
  int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  record_.accepted = true;

  // The request: everything up to the empty line; anything beyond goes to rest.
  std::string in;
  char buf[4096];
  std::size_t end = std::string::npos;
  while ((end = in.find("\r\n\r\n")) == std::string::npos) {
    if (!waitReadable(fd, start + std::chrono::seconds(15))) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      record_.sawEnd = true;
      break;
    }
    in.append(buf, static_cast<std::size_t>(n));
  }
  if (end != std::string::npos) {
    record_.request = in.substr(0, end + 4);
    record_.rest = in.substr(end + 4);
  } else {
    record_.request = in;
  }

  using Ending = Script::Ending;
  if (script_.ending == Ending::CloseBeforeAnswer || record_.sawEnd) {
    ::close(fd);
    return;
  }
  std::string out =
      (script_.answer ? script_.answer(requestKey(record_.request)) : "") + script_.after;
  if (script_.dripChunk == 0) {
    sendAll(fd, out);
  } else {
    for (std::size_t at = 0; at < out.size(); at += script_.dripChunk) {
      sendAll(fd, std::string_view(out).substr(at, script_.dripChunk));
      std::this_thread::sleep_for(milliseconds(2));
    }
  }
  if (!script_.flood.empty()) {
    timeval oneSecond{1, 0};  // a client that stops reading must not block the server
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &oneSecond, sizeof oneSecond);
    const auto stop = SteadyClock::now() + std::chrono::seconds(20);
    while (SteadyClock::now() < stop &&
           ::send(fd, script_.flood.data(), script_.flood.size(), MSG_NOSIGNAL) > 0) {
    }
  }
  if (script_.ending == Ending::CloseAfterAnswer) {
    ::close(fd);
    return;
  }
  if (script_.ending == Ending::ResetAfterAnswer) {
    linger lg{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    ::close(fd);
    return;
  }
  // Read what the client sends until it goes away; a client that stays longer
  // than its own 30 s bound plus slack is left to the run's time limit.
  bool sentAfterFrame = script_.afterFrame.empty();
  while (waitReadable(fd, SteadyClock::now() + std::chrono::seconds(45))) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      record_.sawEnd = true;
      record_.sawReset = n < 0 && errno == ECONNRESET;
      break;
    }
    record_.rest.append(buf, static_cast<std::size_t>(n));
    if (!sentAfterFrame) {
      auto frames = decodeFrames(record_.rest);
      if (frames && !frames->empty()) {
        sendAll(fd, script_.afterFrame);
        sentAfterFrame = true;
      }
    }
  }
  // A reset that follows the FIN (the bytes sent after the frame reached a
  // socket already closed) shows as POLLHUP with the error pending, not in recv.
  if (!script_.afterFrame.empty() && record_.sawEnd && !record_.sawReset) {
    pollfd p{fd, 0, 0};
    if (::poll(&p, 1, 10000) > 0 && (p.revents & POLLHUP) != 0) {
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      record_.sawReset = err == ECONNRESET || err == EPIPE;
    }
  }
  ::close(fd);
}

FullBacklogListener::FullBacklogListener(int family) {
  const SocketAddress addr = loopbackAddress(family);
  const sockaddr* at = addr.get();
  const socklen_t len = addr.length;
  fds_.push_back(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fds_[0] < 0) die("socket");
  // An earlier test's connection may still be in TIME_WAIT on the port.
  const int one = 1;
  ::setsockopt(fds_[0], SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fds_[0], at, len) != 0) die("bind the full listener");
  // Backlog 0 queues one connection; a second one waits unanswered.
  if (::listen(fds_[0], 0) != 0) die("listen");
  for (int i = 0; i < 2; ++i) {
    fds_.push_back(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    (void)::connect(fds_.back(), at, len);
  }
}

FullBacklogListener::~FullBacklogListener() {
  for (int fd : fds_) ::close(fd);
}

RunResult runClient(const RunOptions& options) {
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) die("pipe");
  if (options.streams == Streams::StderrBroken || options.streams == Streams::StderrClosed) {
    ::close(errPipe[0]);
    errPipe[0] = -1;
  }
  // O_NONBLOCK belongs to the pipe's open write end, which the client inherits.
  std::size_t filler = 0;
  if (options.streams == Streams::StderrFullNonBlocking) {
    if (::fcntl(errPipe[1], F_SETFL, ::fcntl(errPipe[1], F_GETFL) | O_NONBLOCK) != 0)
      die("fcntl O_NONBLOCK");
    const std::string block(4096, 'f');
    for (std::size_t size : {block.size(), std::size_t{1}}) {
      ssize_t n = 0;
      while ((n = ::write(errPipe[1], block.data(), size)) > 0)
        filler += static_cast<std::size_t>(n);
      if (errno != EAGAIN) die("fill the stderr pipe");
    }
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], STDOUT_FILENO);
  if (options.streams == Streams::StderrClosed) {
    posix_spawn_file_actions_addclose(&fa, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], STDERR_FILENO);
  }
  std::vector<std::string> args = kClientWrapper;
  args.insert(args.end(), options.wrapper.begin(), options.wrapper.end());
  args.insert(args.end(), kClientEmulator.begin(), kClientEmulator.end());
  args.push_back(options.binary);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The inherited environment without the names the test sets, then the test's.
  std::vector<std::string> envStrings = options.env;
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    const bool replaced =
        std::any_of(envStrings.begin(), envStrings.end(), [&](const std::string& s) {
          return s.size() > name.size() && s.compare(0, name.size(), name) == 0 &&
                 s[name.size()] == '=';
        });
    if (!replaced) envp.push_back(*e);
  }
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string path = args.front();
  // The client starts with SIGPIPE and SIGXFSZ at their defaults, as from a
  // shell, whatever this process (which links the client's own code, and so
  // ignores them from its start) or the one that started it (python does)
  // has made of them: the client must ignore them itself.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  const auto start = SteadyClock::now();
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, path.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (rc != 0) {
    errno = rc;
    die("spawn " + path);
  }

  RunResult r;
  if (filler > 0) {
    // The stderr pipe is left full for the delay, or until the client has ended.
    const auto readAt = start + options.stderrReadDelay;
    while (SteadyClock::now() < readAt) {
      siginfo_t ended{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          ended.si_pid != 0)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open = errPipe[0] < 0 ? 1 : 2;
  const auto deadline = start + options.limit;
  while (open > 0) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0) {
      ::kill(pid, SIGKILL);
      r.killed = true;
      break;
    }
    int n = ::poll(fds, 2, static_cast<int>(left));
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      char buf[4096];
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(got));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& p : fds)
    if (p.fd >= 0) ::close(p.fd);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  r.maxRssKb = usage.ru_maxrss;
  r.elapsed = std::chrono::duration_cast<milliseconds>(SteadyClock::now() - start);
  if (filler > 0) {
    if (r.err.size() < filler || r.err.find_first_not_of('f') < filler) die("stderr filler lost");
    r.err.erase(0, filler);
  }
  if (WIFEXITED(status)) {
    r.exited = !r.killed;
    r.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.signal = WTERMSIG(status);
  }
  return r;
}

std::string findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    dirs.remove_prefix(colon == std::string_view::npos ? dirs.size() : colon + 1);
    const std::string full = (dir.empty() ? "." : dir) + "/" + program;
    if (::access(full.c_str(), X_OK) == 0) return full;
  }
  return {};
}

std::string zoneFile(std::chrono::seconds east) {
  std::string tzif = "TZif";
  tzif.append(16, '\0');  // version 1, then 15 reserved bytes
  const auto be32 = [&tzif](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) tzif.push_back(static_cast<char>(v >> shift));
  };
  // Counts: UT/local and standard/wall indicators, leap seconds, transitions,
  // local time types, abbreviation bytes.
  for (std::uint32_t count : {0u, 0u, 0u, 0u, 1u, 4u}) be32(count);
  // The one local time type: its offset, not daylight time, abbreviation at 0.
  be32(static_cast<std::uint32_t>(east.count()));
  tzif.append({'\0', '\0'});
  tzif.append("ZZZ", 4);  // with its terminating NUL
  const std::string path = uniqueTempFile("game-client-zone");
  std::ofstream(path, std::ios::binary) << tzif;
  return path;
}

std::time_t preciseNow() {
  return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
}

std::vector<std::string> stampsBetween(std::time_t before, std::time_t after,
                                       std::chrono::seconds east) {
  std::vector<std::string> stamps;
  for (std::time_t t = before; t <= after; ++t) {
    const std::time_t shifted = t + east.count();
    std::tm f{};
    ::gmtime_r(&shifted, &f);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d", f.tm_year + 1900,
                  f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec);
    stamps.emplace_back(stamp);
  }
  return stamps;
}

bool isOneFatalLine(const std::string& err) {
  static const std::regex re("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [^\n]+\n");
  return std::regex_match(err, re);
}

std::string fatalText(const std::string& err) {
  if (err.size() < 21) return {};
  std::string text = err.substr(20);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace harness
