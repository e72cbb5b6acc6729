#!/usr/bin/env bash
# scripts/lib/deps.sh on made-up machines: a PATH holding only fake tools in a
# temporary folder, so apt-get and dpkg are absent unless a case adds a fake
# apt-get (with an apt-cache that lacks the packages the case names). Each case
# removes or changes some tools and checks what the script does: goes on, names
# the packages for dnf, pacman and brew and stops, installs the Debian packages
# with apt-get, skips and names an optional group apt has no candidate for, or
# stops where a needed package has none or an install fails. Then the choice of
# clang-format among the versions on PATH.
#   deps_test.sh PATH/TO/deps.sh
set -u
deps=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A fake tool: prints nothing and succeeds, or runs the given body.
fake() {
  printf '#!/bin/bash\n%s\n' "${2:-exit 0}" >"$bin/$1"
  /bin/chmod +x "$bin/$1"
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
  fake python3.9 'exit 1'  # another python, without websockets
  touch "$work/m/installed/nettle" "$work/m/installed/websockets"
}

# name|tools removed|modules absent|cmake version|fake apt-get (yes, fail, idle)|exit status|texts the output must hold (;)|texts it must not hold (;)|need_deps arguments (default: client server)|packages apt has no candidate for|GAME_CLIENT_PYTHON exported before
cases=(
  'everything there: goes on, says nothing|||||0||missing;install'
  'no Nettle, no Ninja, no apt: names them for dnf, pacman and brew, stops|ninja|nettle|||1|missing: Ninja, Nettle;sudo dnf install ninja-build nettle-devel;sudo pacman -S --needed ninja nettle;brew install ninja nettle|cmake;python'
  'no compiler, no pkg-config: Nettle is missing too|c++ pkg-config||||1|a C++20 compiler;sudo dnf install gcc-c++ pkgconf-pkg-config nettle-devel|ninja'
  'CMake too old|||3.16.3||1|CMake 3.18 or later;sudo dnf install cmake;sudo pacman -S --needed cmake|nettle'
  'CMake 3.18 is enough|||3.18.4||0||missing'
  'CMake 4 is enough|||4.0.2||0||missing'
  'python without websockets||websockets|||1|python3 with websockets;sudo dnf install python3-websockets;sudo pacman -S --needed python-websockets|nettle'
  'GAME_CLIENT_PYTHON without websockets: named, and python3 taken|||||0|GAME_CLIENT_PYTHON=python3.9 does not import websockets;python=['"$work"'/m/bin/python3]|missing|||python3.9'
  'GAME_CLIENT_PYTHON without websockets, apt installs it for python3: python3 taken||websockets||yes|0|install -y -qq python3-websockets;python=['"$work"'/m/bin/python3]|missing|||python3.9'
  'with apt-get: installs the Debian names and goes on||nettle websockets||yes|0|apt-get update;install -y -qq nettle-dev python3-websockets|dnf;missing'
  'with apt-get that fails: stops||nettle||fail|1|apt-get failed to install: nettle-dev|went on'
  'no candidate for a needed package: stops, installs nothing||nettle||yes|1|no installation candidate for: nettle-dev|went on;install -y||nettle-dev'
  'no candidate for a stage'"'"'s package: the stage is skipped and named, the rest installed||nettle||yes|0|skipped=[wine: no installation candidate for wine64];install -y -qq nettle-dev|nettle-dev wine;missing|client server --optional wine|wine64'
  'a stage apt has: installed, nothing skipped||||yes|0|install -y -qq wine wine64;skipped=[]|no installation candidate|client server --optional wine|'
  'a stage whose install fails: stops||||fail|1|apt-get failed to install: wine wine64|went on|client server --optional wine|'
  'a stage installed but its tool still missing: stops||||idle|1|missing: wine and wineserver|went on|client server --optional wine|'
  'clang 19 in apt: its format and tidy||||yes|0|install -y -qq clang-format-19 clang-tidy-19|clang-format-2|client server format|'
  'no clang 19 in apt: the newest later one||||yes|0|install -y -qq clang-format-22 clang-tidy-22|clang-format-19;clang-format-21|client server format|clang-format-19 clang-tidy-19'
  'no clang 19 or later in apt: the format stage is skipped||||yes|0|skipped=[format: no installation candidate for clang-format-19 or later, clang-tidy-19 or later]|install -y|client server --optional format|clang-format-19 clang-tidy-19 clang-format-21 clang-tidy-21 clang-format-22 clang-tidy-22'
)

# What the fake apt-cache knows of; pkgnames lists these, policy has a
# candidate for each but the ones the case names.
archive="nettle-dev python3-websockets wine wine64 clang-format-18 clang-format-19 clang-tidy-19"
archive+=" clang-format-21 clang-tidy-21 clang-format-22 clang-tidy-22"

failures=0
for row in "${cases[@]}"; do
  IFS='|' read -r name removed absent cmake_version apt want_status want want_not groups lacks python <<<"$row"
  make_machine
  for tool in $removed; do rm -f "$bin/$tool"; done
  for module in $absent; do rm -f "$work/m/installed/$module"; done
  if [ -n "$apt" ]; then
    # Logs its calls; an install (when it works) creates the marker of each
    # module it names and the commands of each tool.
    fake apt-get 'echo "apt-get $*" >>'"$work/m/apt.log"'
      case " $* " in *" install "*) ;; *) exit 0;; esac
      [ '"$apt"' = fail ] && exit 100
      [ '"$apt"' = idle ] && exit 0
      for p in "$@"; do case $p in nettle-dev) : >'"$work/m/installed"'/nettle;;
        python3-websockets) : >'"$work/m/installed"'/websockets;;
        wine) printf "#!/bin/bash\n" >'"$bin"'/wine; printf "#!/bin/bash\n" >'"$bin"'/wineserver
          /bin/chmod +x '"$bin"'/wine '"$bin"'/wineserver;;
        clang-*) printf "#!/bin/bash\n" >'"$bin"'/$p; /bin/chmod +x '"$bin"'/$p;; esac; done'
    fake apt-cache 'lacks=" '"$lacks"' "
      case $1 in
        pkgnames) for p in '"$archive"'; do [[ $p == "$2"* ]] && echo "$p"; done ;;
        policy) echo "$2:"; echo "  Installed: (none)"
          if [[ " '"$archive"' " == *" $2 "* && $lacks != *" $2 "* ]]; then echo "  Candidate: 1.0"
          else echo "  Candidate: (none)"; fi ;;
      esac'
    fake sudo 'exec "$@"'
  fi
  # Only the fake pythons are tried, never the machine's /usr/bin/python3.
  out=$(env -i PATH="$bin" ${python:+GAME_CLIENT_PYTHON="$python"} /bin/bash -c \
    'source "$1"; shift; _deps_pythons=(python3); need_deps "$@" && echo "went on" &&
      echo "skipped=[${deps_skipped[*]}]" && echo "python=[$GAME_CLIENT_PYTHON]"' \
    _ "$deps" ${groups:-client server} 2>&1)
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
# clang_tool's choice: tools on PATH (NAME=V: an unversioned one printing
# version V)|the command it must pick (empty: none).
choices=(
  'clang-format-19 clang-format-22|clang-format-19'
  'clang-format-21 clang-format-22 clang-format=20.1.8|clang-format-22'
  'clang-format-21 clang-format=23.0.1|clang-format'
  'clang-format-18 clang-format=18.1.8|'
  'clang-format-9 clang-format-20|clang-format-20'
)
for row in "${choices[@]}"; do
  IFS='|' read -r tools want <<<"$row"
  make_machine
  for tool in $tools; do
    if [[ $tool == *=* ]]; then fake "${tool%%=*}" "echo 'Debian clang-format version ${tool#*=}'"
    else fake "$tool"; fi
  done
  got=$(env -i PATH="$bin" /bin/bash -c 'source "$1"; clang_tool clang-format' _ "$deps")
  if [ "$got" != "$want" ]; then
    failures=$((failures + 1))
    echo "FAIL clang_tool with $tools: \"$got\", want \"$want\"" >&2
  fi
done
[ "$failures" -eq 0 ]
