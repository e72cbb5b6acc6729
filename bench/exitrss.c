/* Runs a program N times, one after another, and prints one line per run:
 *   <VmRSS KiB at exit> <VmHWM KiB at exit> <exit status>
 * Each child is traced (PTRACE_O_TRACEEXIT) so that it stops at the moment it
 * exits, with its memory still mapped; its /proc/PID/status is read then. This
 * is exact, where the peak RSS that wait4 reports (ru_maxrss) is not: the
 * kernel updates that figure lazily, from counters it syncs only now and then,
 * so it misses pages faulted in just before the end and can rank two programs
 * backwards. The stop slows the run, so timings come from bench-runner instead.
 *
 * Usage: bench-exitrss N program [args...] */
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
