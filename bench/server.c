/* Benchmark stand-in server: one thread, one connection at a time. Accepts,
 * reads the request, answers 101 with the right accept value, then reads until
 * the client is gone. Kept minimal so its own cost never hides the client's.
 *
 * Usage: bench-server [port]   (default 40000; prints "ready" once listening) */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common.h"

static void serve(int fd) {
  char buf[4096];
  size_t have = 0;
  char *end = NULL;
  while (!end) {
    if (have == sizeof buf - 1) return;
    ssize_t n = read(fd, buf + have, sizeof buf - 1 - have);
    if (n <= 0) return;
    have += (size_t)n;
    buf[have] = '\0';
    end = strstr(buf, "\r\n\r\n");
  }
  const char *field = strstr(buf, "Sec-WebSocket-Key: ");
  if (!field) return;
  field += strlen("Sec-WebSocket-Key: ");
  const char *eol = strstr(field, "\r\n");
  char accept[28];
  accept_for(field, (size_t)(eol - field), accept);
  char answer[256];
  int len = snprintf(answer, sizeof answer,
                     "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                     "Connection: Upgrade\r\nSec-WebSocket-Accept: %.28s\r\n\r\n",
                     accept);
  if (write(fd, answer, (size_t)len) != len) return;
  while (read(fd, buf, sizeof buf) > 0) {
  }
}

int main(int argc, char **argv) {
  int port = argc > 1 ? atoi(argv[1]) : 40000;
  signal(SIGPIPE, SIG_IGN);
  int ls = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in addr = {0};
  addr.sin_family = AF_INET;
  addr.sin_port = htons((unsigned short)port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(ls, (struct sockaddr *)&addr, sizeof addr) != 0 || listen(ls, 128) != 0) {
    perror("bench-server");
    return 1;
  }
  printf("ready\n");
  fflush(stdout);
  for (;;) {
    int fd = accept(ls, NULL, NULL);
    if (fd < 0) continue;
    serve(fd);
    close(fd);
  }
}
