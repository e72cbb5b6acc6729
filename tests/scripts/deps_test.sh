#!/usr/bin/env bash
# scripts/lib/deps.sh on made-up machines: a PATH holding only fake tools in a
# temporary folder, so apt-get and dpkg are absent unless a case adds a fake
# apt-get. Each case removes or changes some tools and checks what the script
# does: goes on, names the packages for dnf, pacman and brew and stops, or
# installs the Debian packages with apt-get.
#   deps_test.sh PATH/TO/deps.sh
set -u
deps=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A fake tool: prints nothing and succeeds, or runs the given body.
fake() {
  printf '#!/bin/bash\n%s\n' "${2:-exit 0}" >"$bin/$1"
  chmod +x "$bin/$1"
}

# The fakes of a machine with everything the client and the server need.
# Installed modules are marker files, which the fake apt-get creates.
make_machine() {
  rm -rf "$work/m"
  bin=$work/m/bin
  mkdir -p "$bin" "$work/m/installed"
  fake c++
  fake ninja
  fake cmake "echo 'cmake version ${cmake_version:-3.25.1}'"
  fake pkg-config '[ "$1" = --exists ] && [ -e '"$work/m/installed"'/"$2" ]'
  fake python3 '[ -e '"$work/m/installed"'/websockets ]'
  touch "$work/m/installed/nettle" "$work/m/installed/websockets"
}

# name|tools removed|modules absent|cmake version|fake apt-get (yes, fail)|exit status|texts the output must hold (;)|texts it must not hold (;)
cases=(
  'everything there: goes on, says nothing|||||0||missing;install'
  'no Nettle, no Ninja, no apt: names them for dnf, pacman and brew, stops|ninja|nettle|||1|missing: Ninja, Nettle;sudo dnf install ninja-build nettle-devel;sudo pacman -S --needed ninja nettle;brew install ninja nettle|cmake;python'
  'no compiler, no pkg-config: Nettle is missing too|c++ pkg-config||||1|a C++20 compiler;sudo dnf install gcc-c++ pkgconf-pkg-config nettle-devel|ninja'
  'CMake too old|||3.16.3||1|CMake 3.18 or later;sudo dnf install cmake;sudo pacman -S --needed cmake|nettle'
  'CMake 3.18 is enough|||3.18.4||0||missing'
  'CMake 4 is enough|||4.0.2||0||missing'
  'python without websockets||websockets|||1|python3 with websockets;sudo dnf install python3-websockets;sudo pacman -S --needed python-websockets|nettle'
  'with apt-get: installs the Debian names and goes on||nettle websockets||yes|0|apt-get update;install -y -qq nettle-dev python3-websockets|dnf;missing'
  'with apt-get that fails: stops||nettle||fail|1|apt-get failed to install: nettle-dev|went on'
)

failures=0
for row in "${cases[@]}"; do
  IFS='|' read -r name removed absent cmake_version apt want_status want want_not <<<"$row"
  make_machine
  for tool in $removed; do rm -f "$bin/$tool"; done
  for module in $absent; do rm -f "$work/m/installed/$module"; done
  if [ "$apt" = yes ]; then
    # Logs its calls; an install creates the marker of each module it names.
    fake apt-get 'echo "apt-get $*" >>'"$work/m/apt.log"'
      for p in "$@"; do case $p in nettle-dev) : >'"$work/m/installed"'/nettle;;
        python3-websockets) : >'"$work/m/installed"'/websockets;; esac; done'
  elif [ "$apt" = fail ]; then
    fake apt-get 'exit 100'
  fi
  [ -n "$apt" ] && fake sudo 'exec "$@"'
  out=$(env -i PATH="$bin" GAME_CLIENT_PYTHON=python3 /bin/bash -c \
    'source "$1"; need_deps client server && echo "went on"' _ "$deps" 2>&1)
  status=$?
  [ -e "$work/m/apt.log" ] && out+=$'\n'$(<"$work/m/apt.log")
  problems=()
  [ "$status" = "$want_status" ] || problems+=("exit status $status, want $want_status")
  if [ "$want_status" = 0 ] && [[ $out != *"went on"* ]]; then problems+=("did not go on"); fi
  IFS=';' read -ra texts <<<"$want"
  for text in "${texts[@]}"; do
    [[ $out == *"$text"* ]] || problems+=("no \"$text\"")
  done
  IFS=';' read -ra texts <<<"$want_not"
  for text in "${texts[@]}"; do
    [[ $out != *"$text"* ]] || problems+=("\"$text\" should not be there")
  done
  if [ ${#problems[@]} -gt 0 ]; then
    failures=$((failures + 1))
    printf 'FAIL %s: %s\n--- output:\n%s\n---\n' "$name" "$(IFS=';'; echo "${problems[*]}")" "$out" >&2
  fi
done
[ "$failures" -eq 0 ]
