// fail_memory MMAP_FROM BRK_FROM PROGRAM [ARG...]: runs PROGRAM under ptrace
// with memory running out as it does when the address space is used up: from
// its MMAP_FROM-th mmap on, every mmap fails with ENOMEM, and from its
// BRK_FROM-th brk on, the heap cannot grow (brk returns the old break, as the
// kernel does when it refuses). Memory given back after that (munmap, or a
// heap that shrinks) makes room again for mappings as large. Calls are counted
// from the program's exec on. Exits as PROGRAM did: with its status, or by its
// signal. x86-64 Linux only (exit status 125 elsewhere).
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <sys/syscall.h>
#include <sys/user.h>

namespace {

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "fail_memory: %s: %s\n", what, std::strerror(errno));
  std::exit(125);
}

unsigned long long pageRounded(unsigned long long n) { return (n + 4095) & ~4095ULL; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: fail_memory MMAP_FROM BRK_FROM PROGRAM [ARG...]\n");
    return 125;
  }
  const long mmapFrom = std::strtol(argv[1], nullptr, 10);
  const long brkFrom = std::strtol(argv[2], nullptr, 10);
  const pid_t pid = ::fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) die("PTRACE_TRACEME");
    ::raise(SIGSTOP);
    ::execvp(argv[3], argv + 3);
    die("exec");
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) die("waitpid");
  if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
               PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL) != 0)
    die("PTRACE_SETOPTIONS");

  bool execed = false, entering = true, failReturn = false;
  unsigned long long refusedBreak = 0;  // the break a refused brk asked for
  long mmaps = 0, brks = 0;
  unsigned long long call = 0, currentBreak = 0;
  unsigned long long room = 0;  // bytes given back since mmaps began to fail
  int deliver = 0;
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, pid, nullptr, deliver) != 0) die("PTRACE_SYSCALL");
    deliver = 0;
    if (::waitpid(pid, &status, 0) != pid) die("waitpid");
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
      std::signal(WTERMSIG(status), SIG_DFL);
      ::raise(WTERMSIG(status));
      return 128 + WTERMSIG(status);
    }
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
      execed = true;
      continue;
    }
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      deliver = WSTOPSIG(status);
      continue;
    }
    user_regs_struct regs{};
    if (::ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) die("PTRACE_GETREGS");
    if (entering) {
      call = regs.orig_rax;
      const bool mmapsFail = execed && mmaps >= mmapFrom;  // the failing mmap came before
      if (execed && call == SYS_mmap) {
        ++mmaps;
        const unsigned long long size = pageRounded(regs.rsi);
        if (mmaps >= mmapFrom && size <= room) {
          room -= size;
        } else if (mmaps >= mmapFrom) {
          regs.orig_rax = ~0ULL;  // no such call: the kernel skips it
          failReturn = true;
        }
      } else if (execed && call == SYS_munmap && mmapsFail) {
        room += pageRounded(regs.rsi);
      } else if (execed && call == SYS_brk) {
        ++brks;
        if (brks >= brkFrom && regs.rdi > currentBreak) {
          refusedBreak = regs.rdi;
          regs.rdi = 0;  // asks for the break as it is: the kernel's answer to a refusal
        } else if (mmapsFail && regs.rdi != 0 && regs.rdi < currentBreak) {
          room += currentBreak - regs.rdi;
        }
      }
      if (failReturn || refusedBreak != 0)
        if (::ptrace(PTRACE_SETREGS, pid, nullptr, &regs) != 0) die("PTRACE_SETREGS");
    } else {
      if (failReturn) {
        regs.rax = static_cast<unsigned long long>(-ENOMEM);
        if (::ptrace(PTRACE_SETREGS, pid, nullptr, &regs) != 0) die("PTRACE_SETREGS");
        failReturn = false;
      } else if (call == SYS_brk) {
        currentBreak = regs.rax;
        if (refusedBreak != 0) {
          // The caller compares its own argument with the answer (glibc's
          // __brk reads the register again): it gets it back.
          regs.rdi = refusedBreak;
          refusedBreak = 0;
          if (::ptrace(PTRACE_SETREGS, pid, nullptr, &regs) != 0) die("PTRACE_SETREGS");
        }
      }
    }
    entering = !entering;
  }
}

#else

int main() {
  std::fprintf(stderr, "fail_memory: x86-64 Linux only\n");
  return 125;
}

#endif
