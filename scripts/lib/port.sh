# shellcheck shell=bash
# Port 40000 for the scripts' own servers (the stand-in server, the bench
# server): in a network namespace of their own where one can be had, so that
# they work beside a game server the user runs on the machine.
#
#   source scripts/lib/port.sh     (GAME_CLIENT_PYTHON set: scripts/lib/deps.sh)
#   private_network_here           true if private_network can run a command here
#   private_network COMMAND...     runs it in a network namespace of its own,
#                                  loopback up; a user other than root is root
#                                  of a user namespace of its own there, so the
#                                  files it makes are still the user's
#   port_40000_held                true if another program holds 127.0.0.1:40000
#                                  or [::1]:40000 here (it is sent nothing)
#   port_40000_network WHO WHY     decides where WHO's server listens: in a
#                                  private network where one can be had; else,
#                                  if another program holds the port, stops with
#                                  "WHO: port 40000 ... can be had here WHY"
#   on_port_40000 COMMAND...       runs it where port_40000_network decided

if [ "${EUID:-$(id -u)}" -eq 0 ]; then
  _port_unshare=(unshare --net)
else
  _port_unshare=(unshare --user --map-root-user --net)
fi

private_network_here() {
  command -v unshare >/dev/null && "${_port_unshare[@]}" true 2>/dev/null
}

# Brings loopback up (SIOCGIFFLAGS, then SIOCSIFFLAGS with IFF_UP), then runs
# the command: no iproute2 needed.
_port_loopback_up='
import fcntl, os, socket, struct, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
name, flags = struct.unpack("16sH", fcntl.ioctl(s, 0x8913, struct.pack("16sH22x", b"lo", 0))[:18])
fcntl.ioctl(s, 0x8914, struct.pack("16sH22x", b"lo", flags | 1))
s.close()
os.execvp(sys.argv[1], sys.argv[1:])
'

private_network() {
  "${_port_unshare[@]}" "$GAME_CLIENT_PYTHON" -c "$_port_loopback_up" "$@"
}

# A bind, not a connection: a server the scripts did not start is never reached.
port_40000_held() {
  "$GAME_CLIENT_PYTHON" -c '
import errno, socket, sys
for family, host in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
    try:
        s = socket.socket(family, socket.SOCK_STREAM)
    except OSError:
        continue
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if family == socket.AF_INET6:
        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
    try:
        s.bind((host, 40000))
    except OSError as e:
        if e.errno == errno.EADDRINUSE:
            sys.exit(0)
    finally:
        s.close()
sys.exit(1)
'
}

port_40000_network() {
  _port_private=0
  if private_network_here; then
    _port_private=1
  elif port_40000_held; then
    echo "$1: port 40000 (127.0.0.1 or ::1) is in use by another program, and no private network can be had here $2" >&2
    exit 1
  fi
}

on_port_40000() {
  if [ "${_port_private:-0}" = 1 ]; then private_network "$@"; else "$@"; fi
}
