#include "isolation.hpp"

#include <fcntl.h>
#include <net/if.h>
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

namespace harness {

namespace {

bool isolatedNetwork = false;
bool isolatedMounts = false;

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
  // Shared by every test process on the machine: the port is machine-wide too.
  const char* lockPath = "/tmp/game-client-tests-port40000.lock";
  int fd = ::open(lockPath, O_RDONLY | O_CREAT, 0644);  // flock needs no write access
  // Held until the process and whatever it runs have exited.
  if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
    std::fprintf(stderr, "cannot lock %s: %s\n", lockPath, std::strerror(errno));
}

}  // namespace

void isolateThisProcess(bool ownWineServer) {
  // A way back to the machine's network, for wine tests that cannot have a
  // wine server of their own: a shared one lives in the network it started in.
  const int machineNetwork = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0 || !bringLoopbackUp()) {
    tell("network namespace", errno, "tests that use port 40000 run one at a time");
    lockPort();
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
    if (machineNetwork >= 0 && ::setns(machineNetwork, CLONE_NEWNET) == 0) isolatedNetwork = false;
    lockPort();
  }
  if (machineNetwork >= 0) ::close(machineNetwork);
}

bool isIsolated() { return isolatedNetwork && isolatedMounts; }

}  // namespace harness
