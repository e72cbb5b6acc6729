#include "isolation.hpp"

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "loopback.hpp"

namespace harness {

namespace {

bool isolatedNetwork = false;
bool isolatedMounts = false;
bool portHeld = false;
bool sharedNetwork = false;

bool bringLoopbackUp() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  if (ok) {
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  }
  ::close(fd);
  return ok;
}

bool writeFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

// A new user namespace in which this user is root: it may then make network and
// mount namespaces of its own. Files it creates are still the user's outside.
bool becomeRootOfOwnUserNamespace() {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWUSER) != 0) return false;
  // An unprivileged user may map its group only once setgroups is denied.
  return writeFile("/proc/self/setgroups", "deny") &&
         writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") &&
         writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n");
}

// wine finds its server under /run/user/<uid>/wine when that directory
// exists (else through a name kept in the prefix); an empty private
// /run/user makes the first wine program start a new server in this namespace.
bool hideWineServers() {
  if (::mkdir("/run/user", 0755) != 0 && errno != EEXIST) return false;
  if (::mount("tmpfs", "/run/user", "tmpfs", 0, "mode=0755") != 0) return false;
  const std::string dir = "/run/user/" + std::to_string(::getuid());
  return ::mkdir(dir.c_str(), 0700) == 0;
}

// Once per process: the reason some isolation is missing, and what follows.
void tell(const char* what, int why, const char* consequence) {
  std::fprintf(stderr, "no private %s (%s): %s\n", what, std::strerror(why), consequence);
}

void lockPort() {
  // Shared by every test process on the machine, whoever runs it: the port is
  // machine-wide too. Opened without O_CREAT first: where fs.protected_regular
  // is set, O_CREAT on another user's file in /tmp is refused even when it exists.
  const char* lockPath = "/tmp/game-client-tests-port40000.lock";
  int fd = ::open(lockPath, O_RDONLY);  // flock needs no write access
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(lockPath, O_RDONLY | O_CREAT, 0644);
    if (fd >= 0) ::fchmod(fd, 0644);  // readable by every user, whatever the umask
  }
  // Not closed on exec: held until the process and whatever it runs have exited.
  if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
    std::fprintf(stderr, "cannot lock %s: %s\n", lockPath, std::strerror(errno));
}

// True if a socket here may not be bound to the family's loopback address
// and port, that is, another program has it. Nothing is sent: a server we did
// not start is never reached.
bool boundElsewhere(int family) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;  // no such family here: nobody can listen on it
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);  // our own TIME_WAITs are no owner
  if (family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  const SocketAddress address = loopbackAddress(family);
  const int rc = ::bind(fd, address.get(), address.length);
  const bool held = rc != 0 && errno == EADDRINUSE;
  ::close(fd);
  return held;
}

// In the machine's network: one test at a time takes the port, and none while
// another program holds it on either loopback address the client tries.
void sharePort() {
  sharedNetwork = true;
  lockPort();
  if (boundElsewhere(AF_INET) || boundElsewhere(AF_INET6)) {
    portHeld = true;
    std::fprintf(stderr,
                 "port 40000 is held by another program: the tests that use it are skipped "
                 "and will not touch it\n");
  }
}

}  // namespace

void isolateThisProcess(bool ownWineServer) {
  // A way back to the machine's network, for wine tests that cannot have a
  // wine server of their own: a shared one lives in the network it started in.
  const int machineNetwork = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  // Root makes the namespaces itself; any other user first becomes root of a
  // user namespace of its own.
  const bool ownUsers = ::geteuid() == 0 || becomeRootOfOwnUserNamespace();
  if (!ownUsers || ::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0 || !bringLoopbackUp()) {
    tell(ownUsers ? "network namespace" : "user namespace", errno,
         "tests that use port 40000 run one at a time");
    sharePort();
    if (machineNetwork >= 0) ::close(machineNetwork);
    return;
  }
  isolatedNetwork = true;
  // Mounts made here must not reach the machine. Where "/" cannot be made
  // private (in a chroot it is no mount point), nothing is mounted at all.
  const bool privateMounts = ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  if (privateMounts) isolatedMounts = true;
  if (!privateMounts && !ownWineServer) {
    tell("mount namespace", errno, "tests that replace files under /etc are skipped");
  } else if (ownWineServer && (!privateMounts || !hideWineServers())) {
    tell("wine server directory", errno,
         "tests of the Windows build run one at a time, in the machine's network");
    // Back in the machine's network only where this process may enter it (not
    // from a user namespace of its own).
    if (machineNetwork >= 0 && ::setns(machineNetwork, CLONE_NEWNET) == 0) {
      isolatedNetwork = false;
      sharePort();
    }
  }
  if (machineNetwork >= 0) ::close(machineNetwork);
}

bool isIsolated() { return isolatedNetwork && isolatedMounts; }

bool portHeldByAnotherProgram() { return portHeld; }

bool portTakenSinceTheStart() {
  return sharedNetwork && (boundElsewhere(AF_INET) || boundElsewhere(AF_INET6));
}

}  // namespace harness
