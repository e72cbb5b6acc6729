#include "random_posix.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <cstring>
#include <string>

#include "random.hpp"

namespace gameclient {

bool fillFromSystemCall(std::span<std::uint8_t> out, SystemCallFailure& failure) {
  while (!out.empty()) {
#if defined(__linux__)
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

Status fillFromDevice(const char* path, std::span<std::uint8_t> out) {
  const auto fail = [path](const std::string& reason) {
    return Error{std::string(path) + ": " + reason};
  };
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(std::strerror(errno));
  Status result;
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    result = fail(std::strerror(errno));
  } else if (!S_ISCHR(st.st_mode)) {
    result = fail("not a character device");
  } else {
    const std::size_t wanted = out.size();
    while (!out.empty()) {
      const ssize_t n = ::read(fd, out.data(), out.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result = fail(std::strerror(errno));
        break;
      }
      if (n == 0) {
        result = fail("end of file after " + std::to_string(wanted - out.size()) + " of " +
                      std::to_string(wanted) + " bytes");
        break;
      }
      out = out.subspan(static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return result;
}

Status fillRandom(std::span<std::uint8_t> out) {
  constexpr const char* kDevice = "/dev/urandom";
  SystemCallFailure failure{};
  if (fillFromSystemCall(out, failure)) return {};
#if defined(__linux__)
  const char* call = "getrandom";
#else
  const char* call = "getentropy";
#endif
  const std::string callError = std::string(call) + ": " + std::strerror(failure.error);
  if (!failure.unavailable) return Error{"read random source: " + callError};
  Status s = fillFromDevice(kDevice, out);
  if (!s.ok()) return Error{"read random source: " + s.error().text + " (" + callError + ")"};
  return {};
}

}  // namespace gameclient
