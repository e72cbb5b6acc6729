#include "random_posix.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "random.hpp"

namespace gameclient {

bool fillFromSystemCall(std::span<std::uint8_t> out, SystemCallFailure& failure) {
  while (!out.empty()) {
#ifdef __linux__
    // The system call itself rather than the C library's getrandom: glibc
    // 2.41 answers that one from the vDSO where the kernel offers it, and an
    // older C library may lack the wrapper. Reads of up to 256 bytes are whole
    // once the pool is ready; larger ones may come back short, and are resumed.
    const long n = ::syscall(SYS_getrandom, out.data(), out.size(), 0);
    if (n > 0) {
      out = out.subspan(static_cast<std::size_t>(n));
      continue;
    }
#else
    constexpr std::size_t kMaxPerCall = 256;  // getentropy's limit
    const std::size_t n = out.size() < kMaxPerCall ? out.size() : kMaxPerCall;
    if (::getentropy(out.data(), n) == 0) {
      out = out.subspan(n);
      continue;
    }
#endif
    if (errno == EINTR) continue;
    // ENOSYS: Linux before 3.17. EPERM: what seccomp filters (container
    // runtimes' default profiles among them) answer for a call they refuse.
    failure = {errno == ENOSYS || errno == EPERM, errno};
    return false;
  }
  return true;
}

namespace {

#ifdef __linux__
constexpr const char* kCall = "getrandom";
#else
constexpr const char* kCall = "getentropy";
#endif

// An error whose text is parts joined; out of line, so that the paths that
// succeed stay small.
[[gnu::cold, gnu::noinline]] Error joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view p : parts) text += p;
  return Error{std::move(text)};
}

[[gnu::cold, gnu::noinline]] Error endOfFile(const char* path, std::size_t got,
                                             std::size_t wanted) {
  return joined({path, ": end of file after ", std::to_string(got), " of ", std::to_string(wanted),
                 " bytes"});
}

// The device behind fd, read until out is full.
Status readDevice(int fd, const char* path, std::span<std::uint8_t> out) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return joined({path, ": ", std::strerror(errno)});
  if (!S_ISCHR(st.st_mode)) return joined({path, ": not a character device"});
  const std::size_t wanted = out.size();
  while (!out.empty()) {
    const ssize_t n = ::read(fd, out.data(), out.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return joined({path, ": ", std::strerror(errno)});
    if (n == 0) return endOfFile(path, wanted - out.size(), wanted);
    out = out.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Status fillFromDevice(const char* path, std::span<std::uint8_t> out) {
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return joined({path, ": ", std::strerror(errno)});
  Status result = readDevice(fd, path, out);
  ::close(fd);
  return result;
}

Status fillRandom(std::span<std::uint8_t> out) {
  SystemCallFailure failure{};
  if (fillFromSystemCall(out, failure)) return {};
  if (!failure.unavailable) {
    return joined({"read random source: ", kCall, ": ", std::strerror(failure.error)});
  }
  Status s = fillFromDevice("/dev/urandom", out);
  if (s.ok()) return {};
  // strerror's text is read only after the device's: a later call may reuse its buffer.
  return joined({"read random source: ", s.error().text, " (", kCall, ": ",
                 std::strerror(failure.error), ")"});
}

}  // namespace gameclient
