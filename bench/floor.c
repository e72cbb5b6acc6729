/* The floor: the least program that logs in. getaddrinfo, connect, one write
 * of the request, read the answer to its end, check 101 and the accept value,
 * one write of the masked login frame, exit. bench/run links it twice, as each
 * game-client build it is compared with (libc shared, or all static). No bounds, no
 * token parsing, no error texts: what game-client costs beyond this is the
 * price of doing the job properly, and the benchmark measures it. */
#define _GNU_SOURCE /* memmem */
#include <netdb.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common.h"

int main(void) {
  struct addrinfo hints = {0}, *ai;
  hints.ai_socktype = SOCK_STREAM;
  if (getaddrinfo("localhost", "40000", &hints, &ai) != 0) return 1;
  int fd = -1;
  for (struct addrinfo *p = ai; p; p = p->ai_next) {
    fd = socket(p->ai_family, p->ai_socktype, p->ai_protocol);
    if (fd >= 0 && connect(fd, p->ai_addr, p->ai_addrlen) == 0) break;
    if (fd >= 0) close(fd);
    fd = -1;
  }
  if (fd < 0) return 1;

  uint8_t nonce[16], mask[4];
  if (getrandom(nonce, sizeof nonce, 0) != sizeof nonce) return 1;
  if (getrandom(mask, sizeof mask, 0) != sizeof mask) return 1;
  char key[25] = {0};
  base64_encode_raw(key, sizeof nonce, nonce);

  char req[256];
  int len = snprintf(req, sizeof req,
                     "GET /ws HTTP/1.1\r\nHost: localhost:40000\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\nUpgrade: websocket\r\n\r\n",
                     key);
  if (send(fd, req, (size_t)len, MSG_NOSIGNAL) != len) return 1;

  char buf[1024];
  size_t have = 0;
  while (!memmem(buf, have, "\r\n\r\n", 4)) {
    ssize_t n = read(fd, buf + have, sizeof buf - have);
    if (n <= 0) return 1;
    have += (size_t)n;
  }
  char accept[28];
  accept_for(key, 24, accept);
  if (have < 12 || memcmp(buf, "HTTP/1.1 101", 12) != 0) return 1;
  if (!memmem(buf, have, accept, sizeof accept)) return 1;

  uint64_t id;
  if (getrandom(&id, sizeof id, 0) != sizeof id) return 1;
  char text[64];
  int tlen = snprintf(text, sizeof text, "{\"clientID\":%llu,\"unsername\":\"Quorb\"}\n",
                      (unsigned long long)(id >> 1));
  uint8_t frame[6 + 64] = {0x81, (uint8_t)(0x80 | tlen)};
  memcpy(frame + 2, mask, 4);
  for (int i = 0; i < tlen; ++i) frame[6 + i] = (uint8_t)text[i] ^ mask[i % 4];
  if (send(fd, frame, (size_t)(6 + tlen), MSG_NOSIGNAL) != 6 + tlen) return 1;
  return 0;
}
