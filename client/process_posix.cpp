#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>

#include "deadline.hpp"
#include "process.hpp"

namespace gameclient {

namespace {

// False when descriptor 2 was closed and could not be filled: then it may later
// belong to something else (the game connection), which must never get the line.
bool stderrIsOurs = true;

// How long the fatal line may wait in all for a full stderr: a non-blocking
// pipe (inherited so) whose reader is slow. The clock starts at the first wait;
// it is not the run's Deadline, which a run that timed out has spent by then.
constexpr std::chrono::milliseconds kStderrWaitBound{2000};
Clock::time_point stderrGiveUpAt{};

// Waits until stderr can take more, within its bound; false once the bound is spent.
bool waitForStderr() {
  const Clock::time_point now = Clock::now();
  if (stderrGiveUpAt == Clock::time_point{}) stderrGiveUpAt = now + kStderrWaitBound;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(stderrGiveUpAt - now);
  if (left.count() <= 0) return false;
  pollfd p{STDERR_FILENO, POLLOUT, 0};
  const int n = ::poll(&p, 1, static_cast<int>(left.count()));
  return n > 0 || (n < 0 && errno == EINTR);
}

}  // namespace

void prepareStandardStreams() {
  // One poll tells which of 0-2 are closed (POLLNVAL). Opening the null device
  // takes the lowest free number, so filling them in order puts each in place.
  pollfd fds[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  if (::poll(fds, 3, 0) >= 0) {
    for (int fd = 0; fd < 3; ++fd) {
      if ((fds[fd].revents & POLLNVAL) == 0) continue;
      int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (got != fd) {
        if (got >= 0) ::close(got);
        if (fd == 2) stderrIsOurs = false;
      }
    }
  }
  // The two signals by which a write to a stream would end the process, so
  // that the write fails instead: SIGPIPE for a pipe or socket whose reader is
  // gone (EPIPE), SIGXFSZ for a file at the file-size limit (EFBIG). SIGTTOU
  // (a background write to a terminal set to stop it) only stops the process,
  // as job control asks, and is left alone. (signal can fail only for an
  // invalid signal number.)
  (void)std::signal(SIGPIPE, SIG_IGN);
  (void)std::signal(SIGXFSZ, SIG_IGN);
}

namespace {

// The streams are prepared before any initializer of the program or of a
// library linked with it runs: Nettle's writes to stderr as it loads under
// NETTLE_FAT_VERBOSE (and on ARM opens /proc/cpuinfo, which would take a
// closed descriptor 2), and the fatal report takes its reserve before main.
// glibc runs an executable's .preinit_array first: in a dynamic link before
// every shared library's initializer, in a static one before the program's
// own; only the dynamic loader and the C library's own start come earlier.
// (Only an executable may have one; this code is linked into executables
// alone. main prepares the streams again, for a C library that runs no
// .preinit_array; the second time changes nothing.)
void prepareStandardStreamsFirst(int /*argc*/, char** /*argv*/, char** /*envp*/) {
  prepareStandardStreams();
}

using StartFunction = void (*)(int, char**, char**);
[[gnu::used, gnu::section(".preinit_array")]] const StartFunction preinitEntry =
    prepareStandardStreamsFirst;

}  // namespace

void writeStandardError(std::string_view text) {
  if (!stderrIsOurs) return;
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitForStderr()) continue;
    return;
  }
}

namespace {

std::chrono::nanoseconds readClock(clockid_t id) {
  timespec now{};
  (void)::clock_gettime(id, &now);  // fails only for a clock the system lacks
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

Clock::time_point Clock::now() { return time_point(readClock(CLOCK_MONOTONIC)); }

std::chrono::system_clock::time_point wallClockNow() {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(readClock(CLOCK_REALTIME)));
}

}  // namespace gameclient
