/* Runs a program N times, one after another, and prints one line per run:
 *   <resident KiB at exit> <VmRSS KiB at exit> <exit status>
 * Each child is traced (PTRACE_O_TRACEEXIT) so that it stops at the moment it
 * exits, its memory still mapped, and its resident set is read then: the first
 * figure sums its page tables (/proc/PID/smaps_rollup), the second is the
 * kernel's counter (/proc/PID/status). The peak that wait4 reports (ru_maxrss)
 * is not used: the kernel keeps that high-water mark lazily, and here it reads
 * 100-250 KiB below the resident set at exit and spreads widely between runs
 * of one binary. With NO_ASLR set in the environment the child runs without
 * address space randomization: where the libraries and the stack land decides
 * which pages the kernel's fault-around maps with each fault, so only a fixed
 * layout gives the same figure run after run. The stop slows the run, so
 * timings come from bench-runner instead.
 *
 * Usage: [NO_ASLR=1] bench-exitrss N program [args...] */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/personality.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

/* The value of the "<field>:" line of /proc/<pid>/<file>, in KiB; -1 if absent. */
static long proc_kib(pid_t pid, const char *file, const char *field) {
  char path[64], line[256];
  snprintf(path, sizeof path, "/proc/%d/%s", (int)pid, file);
  FILE *f = fopen(path, "r");
  if (!f) return -1;
  long value = -1;
  size_t len = strlen(field);
  while (fgets(line, sizeof line, f)) {
    if (strncmp(line, field, len) == 0 && line[len] == ':') {
      value = strtol(line + len + 1, NULL, 10);
      break;
    }
  }
  fclose(f);
  return value;
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: bench-exitrss N program [args...]\n");
    return 2;
  }
  int no_aslr = getenv("NO_ASLR") != NULL;
  int n = atoi(argv[1]);
  for (int i = 0; i < n; ++i) {
    pid_t pid = fork();
    if (pid < 0) {
      perror("fork");
      return 2;
    }
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      if (no_aslr && personality(ADDR_NO_RANDOMIZE) < 0) _exit(126);
      if (ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0) _exit(126);
      raise(SIGSTOP); /* lets the parent set its options before the exec */
      execv(argv[2], argv + 2);
      _exit(127);
    }
    int status;
    if (waitpid(pid, &status, 0) < 0 || !WIFSTOPPED(status)) {
      fprintf(stderr, "child did not stop\n");
      return 2;
    }
    if (ptrace(PTRACE_SETOPTIONS, pid, NULL, (void *)(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL)) != 0) {
      perror("ptrace");
      return 2;
    }
    long rss = -1, hwm = -1;
    int sig = 0;
    for (;;) {
      if (ptrace(PTRACE_CONT, pid, NULL, (void *)(long)sig) != 0) break;
      if (waitpid(pid, &status, 0) < 0) {
        perror("waitpid");
        return 2;
      }
      if (WIFEXITED(status) || WIFSIGNALED(status)) break;
      sig = 0;
      if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
        rss = proc_kib(pid, "smaps_rollup", "Rss");
        hwm = proc_kib(pid, "status", "VmRSS");
      } else if (WSTOPSIG(status) != SIGTRAP) {
        sig = WSTOPSIG(status); /* a real signal: hand it on */
      }
    }
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    printf("%ld %ld %d\n", rss, hwm, code);
  }
  return 0;
}
