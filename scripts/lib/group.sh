# shellcheck shell=bash
# in_group COMMAND [ARG...]: runs COMMAND (a program, or a function of this
# shell), its stdin /dev/null, in a process group of its own and waits for it;
# a TERM, INT or HUP to this shell meanwhile is sent to that whole group
# (ctest signalled alone leaves its tests running; a build, its compilers),
# what is left of the group is then killed and this shell ends by the same
# signal. Returns COMMAND's exit status.
# The group is not the terminal's foreground one: it ignores SIGTTOU, so that
# under stty tostop its output still reaches the terminal instead of stopping
# it (its stdin is /dev/null, so it never reads the terminal; a command that
# resets SIGTTOU for its children, as cmake --build does for ninja, must not
# have them write to the terminal), and a stopped member is continued to take
# the signal sent.
in_group() {
  local group status=0 sig
  set -m
  (
    trap '' TTOU
    # A function of this shell runs in the group's subshell, a program in its place.
    if declare -F "$1" >/dev/null; then "$@"; else exec "$@"; fi
  ) </dev/null &
  group=$!
  set +m
  in_group_signal=
  for sig in TERM INT HUP; do
    # shellcheck disable=SC2064  # $group is known now, and stays
    trap "in_group_signal=$sig; kill -$sig -- -$group 2>/dev/null; kill -CONT -- -$group 2>/dev/null || :" "$sig"
  done
  wait "$group" && status=0 || status=$?
  # A trapped signal ends wait early (status above 128): wait for the group's end.
  while [ -n "$in_group_signal" ] && [ "$status" -gt 128 ] && kill -0 "$group" 2>/dev/null; do
    wait "$group" && status=0 || status=$?
  done
  trap - TERM INT HUP
  if [ -n "$in_group_signal" ]; then
    kill -KILL -- "-$group" 2>/dev/null || :
    kill "-$in_group_signal" "$$"
  fi
  return "$status"
}
