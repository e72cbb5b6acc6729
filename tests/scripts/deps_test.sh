#!/usr/bin/env bash
# shellcheck disable=SC2016  # the fakes' bodies are code for them, which expands when they run
# scripts/lib/deps.sh on made-up machines: a PATH holding only fake tools in a
# temporary folder, so apt-get and dpkg are absent unless a case adds a fake
# apt-get (with an apt-cache that lacks the packages the case names). Each case
# removes or changes some tools and checks what the script does: goes on, names
# the packages for dnf, pacman and brew and stops, installs the Debian packages
# with apt-get, skips and names an optional group apt has no candidate for, or
# stops where a needed package has none, is too old, or an install fails. The
# fake apt speaks German where real apt would (LANGUAGE=de and a locale other
# than C), and some rows run under German and under LANGUAGE=C and must decide
# the same; one of them asks this machine's own apt (simulations only). Rows
# for a normal user run as one (nobody, when this runs as root) with a fake
# sudo that drops the environment, as sudo's env_reset does, and allows all,
# apt-get alone, asks for a password or refuses, with and without a terminal.
# Rows where another apt holds one of apt's locks hold it for real (fcntl, as
# apt does). Then the choice of clang-format among the versions on PATH.
#   deps_test.sh PATH/TO/deps.sh
# The normal user's rows run again under a private TMPDIR (mode 0700, root's,
# as libpam-tmpdir makes it), where that user cannot reach root's temporary
# folder.
set -euo pipefail
# The normal user's rows run as nobody where this is root; as this user where
# it is not; skipped where it is root of a user namespace alone (nobody is
# not mapped there, and root's apt-get is no one's).
as_user=() no_user=
if [ "$(id -u)" = 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  "${as_user[@]}" true 2>/dev/null || no_user="no normal user here (root of a user namespace)"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod a+rx "$work"
if [ -z "$no_user" ] && [ ${#as_user[@]} -gt 0 ] && ! "${as_user[@]}" test -x "$work/."; then
  # TMPDIR is private: the copy the normal user runs goes where that user's
  # own mktemp puts it, in a folder of root's.
  rm -rf "$work"
  work=$(env -u TMPDIR mktemp -d)
  chmod a+rx "$work"
  "${as_user[@]}" test -x "$work/." || {
    echo "deps_test.sh: nobody cannot reach $work, nor TMPDIR=$TMPDIR: no folder for the normal user's rows" >&2
    exit 1
  }
fi
# A copy of deps.sh and what it reads, which a normal user can read too.
mkdir -p "$work/src/scripts/lib" "$work/src/cmake"
cp "$1" "${1%/*}/cross-targets.sh" "$work/src/scripts/lib/"
cp "${1%/*}/../../cmake/cross-targets.txt" "$work/src/cmake/"
deps=$work/src/scripts/lib/deps.sh
chmod -R a+rX "$work"

# The German environment: LANGUAGE=de is honoured under any locale but C and
# POSIX, so C.UTF-8 serves where no German locale is generated (one that is
# not there would make bash warn).
if [[ $'\n'$(locale -a 2>/dev/null)$'\n' == *$'\n'de_DE.utf8$'\n'* ]]; then
  german=(LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 LANGUAGE=de)
else
  german=(LANG=C.UTF-8 LANGUAGE=de)
fi
english=(LANG=C.UTF-8 LANGUAGE=C)
# What gettext does (sourced by the fakes): true if messages are German here.
cat >"$work/german.sh" <<'EOF'
locale=${LC_ALL:-${LC_MESSAGES:-${LANG:-}}}
german() {
  [ -n "$locale" ] && [ "$locale" != C ] && [ "$locale" != POSIX ] &&
    [[ ${LANGUAGE:-} == de* || (-z ${LANGUAGE:-} && $locale == de*) ]]
}
EOF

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
  # scripts/test's tools (valgrind and strace, optional, are not there)
  for tool in clang++ dpkg-shlibdeps hardening-check file groff; do fake "$tool"; done
  # what deps.sh runs besides the tools it checks: coreutils, on any machine
  for tool in mktemp rm stat; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
  # sleep, which deps.sh runs while it waits for a lock, leaves a mark
  fake sleep ': >'"$work/m/slept"'; exec '"$(command -v sleep)"' "$@"'
  touch "$work/m/installed/nettle" "$work/m/installed/websockets" "$work/m/installed/gtest_main"
  # apt's lock files (apt-config names them)
  mkdir -p "$work/m/var/lists" "$work/m/var/archives" "$work/m/var/dpkg"
  touch "$work/m/var/lists/lock" "$work/m/var/archives/lock" "$work/m/var/dpkg/lock-frontend"
}

# name|tools removed|modules absent|cmake version|fake apt-get (yes, fail,
# idle; real: this machine's apt answers the simulations)|exit status (any:
# not checked)|texts the output must hold (;)|texts it must not hold
# (;)|need_deps arguments (default: client server)|packages apt has no
# candidate for (!NAME: one it has but cannot install)|GAME_CLIENT_PYTHON
# exported before|apt's versions (NAME=VERSION; else 99)|installed versions
# (dpkg's, NAME=VERSION)|de: run under LANGUAGE=C and under German, the
# same output|a normal user whose sudo allows: all, apt-get (alone), without
# a password; password: all, with one; refused: nothing (not in sudoers);
# nosudo: no sudo installed|tty: in a terminal|texts that must come in this
# order (;)|an apt lock another apt holds (FILE under /var/lib/apt/:
# lists/lock, archives/lock, dpkg/lock-frontend; until deps.sh has waited
# once, or with :SECONDS, that long)|how long
# deps.sh waits for apt's locks (seconds; default apt's 600)
# A fake sudo that asks prints PROMPT; no row may see it twice.
cases=(
  'everything there: goes on, says nothing|||||0||missing;install'
  'no Nettle, no Ninja, no apt: names them for dnf, pacman and brew, stops|ninja|nettle|||1|missing: Ninja, Nettle;sudo dnf install ninja-build nettle-devel;sudo pacman -S --needed ninja nettle;brew install ninja nettle|cmake;python'
  'no compiler, no pkg-config: Nettle is missing too|c++ clang++ pkg-config||||1|a C++20 compiler;sudo dnf install gcc-c++ pkgconf-pkg-config nettle-devel|ninja'
  'CMake too old|||3.16.3||1|CMake 3.18 or later;sudo dnf install cmake;sudo pacman -S --needed cmake|nettle'
  'CMake 3.18 is enough|||3.18.4||0||missing'
  'CMake 4 is enough|||4.0.2||0||missing'
  'python without websockets||websockets|||1|python3 with websockets;sudo dnf install python3-websockets;sudo pacman -S --needed python-websockets|nettle'
  'GAME_CLIENT_PYTHON without websockets: named, and python3 taken|||||0|GAME_CLIENT_PYTHON=python3.9 does not import websockets;python=['"$work"'/m/bin/python3]|missing|||python3.9'
  'GAME_CLIENT_PYTHON without websockets, apt installs it for python3: python3 taken||websockets||yes|0|install -y -qq python3-websockets;python=['"$work"'/m/bin/python3]|missing|||python3.9'
  'with apt-get: installs the Debian names and goes on||nettle websockets||yes|0|apt-get -o DPkg::Lock::Timeout=600 -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold update -qq;install -y -qq nettle-dev python3-websockets|dnf;missing||||||de'
  'with apt-get that fails: stops||nettle||fail|1|apt-get failed to install: nettle-dev|went on'
  'no candidate for a needed package: stops, installs nothing||nettle||yes|1|no installation candidate for nettle-dev|went on;install -y||nettle-dev||||de'
  'a needed package apt has but cannot install: stops, installs nothing||nettle||yes|1|apt-get cannot install nettle-dev|went on;install -y;no installation candidate||!nettle-dev'
  'no candidate for a stage'"'"'s package: the stage is skipped and named, the rest installed||nettle||yes|0|skipped=[wine: no installation candidate for wine64];install -y -qq nettle-dev|nettle-dev wine;missing|client server --optional wine|wine64||||de'
  'a stage whose package apt cannot install: skipped, named so||||yes|0|skipped=[wine: apt-get cannot install wine64 (apt-get install -s says why)]|install -y|client server --optional wine|!wine64'
  'a stage apt has: installed, nothing skipped||||yes|0|install -y -qq wine wine64;skipped=[]|no installation candidate|client server --optional wine|'
  'a stage whose install fails: stops||||fail|1|apt-get failed to install: wine wine64|went on|client server --optional wine|'
  'a stage installed but its tool still missing: stops||||idle|1|missing: wine and wineserver;still missing after apt-get installed wine wine64|went on|client server --optional wine|'
  'clang 19 in apt: its format and tidy||||yes|0|install -y -qq clang-format-19 clang-tidy-19|clang-format-2|client server format|'
  'no clang 19 in apt: the newest later one||||yes|0|install -y -qq clang-format-22 clang-tidy-22|clang-format-19;clang-format-21|client server format|clang-format-19 clang-tidy-19||||de'
  'no clang 19 or later in apt: the format stage is skipped||||yes|0|skipped=[format: no installation candidate for clang-format-19 or later, clang-tidy-19 or later]|install -y|client server --optional format|clang-format-19 clang-tidy-19 clang-format-21 clang-tidy-21 clang-format-22 clang-tidy-22'
  'python3-websockets installed but too old (Ubuntu 22.04'"'"'s 9.1): named so, nothing installed||websockets||yes|1|python3-websockets is installed but too old: 9.1-1, 10 or later needed|went on;install -y;could not install;no installation candidate||||python3-websockets=9.1-1|python3-websockets=9.1-1|de'
  'apt'"'"'s python3-websockets too old, none installed: named so||websockets||yes|1|apt has python3-websockets only older than 10|went on;install -y||||python3-websockets=9.1-1'
  'CMake too old and apt'"'"'s too (Ubuntu 20.04'"'"'s 3.16): named so|||3.16.3|yes|1|cmake is installed but too old: 3.16.3-1ubuntu1, 3.18 or later needed|went on;install -y||||cmake=3.16.3-1ubuntu1|cmake=3.16.3-1ubuntu1'
  'CMake too old, apt has a later one: installed|||3.16.3|yes|0|install -y -qq cmake|missing||||cmake=3.25.1-1|cmake=3.16.3-1'
  'this machine'"'"'s apt, German and C: the same decisions||websockets||real|any|||client server --optional wine|||||de'
  'a normal user whose sudo allows all: DEBIAN_FRONTEND=noninteractive reaches apt-get||nettle||yes|0|sudo -n DEBIAN_FRONTEND=noninteractive apt-get;update -qq [DEBIAN_FRONTEND=noninteractive stdin=/dev/null];install -y -qq nettle-dev [DEBIAN_FRONTEND=noninteractive stdin=/dev/null]|DEBIAN_FRONTEND=unset||||||de|all'
  'a normal user whose sudo allows apt-get alone: plain sudo apt-get, stdin /dev/null, configuration files kept||nettle||yes|0|sudo -n apt-get -o;--force-confdef -o Dpkg::Options::=--force-confold install -y -qq nettle-dev [DEBIAN_FRONTEND=unset stdin=/dev/null]|not allowed||||||de|apt-get'
  'a normal user whose sudo asks a password, no terminal: Ninja, its package and the command named, no prompt, stops|ninja|||yes|1|missing: Ninja (apt package ninja-build);sudo apt-get install ninja-build|PROMPT;update -qq;apt-get update failed;a terminal is required;went on||||||de|password'
  'the same in a terminal: what is missing first, one prompt, then installed|ninja|||yes|0|install -y -qq ninja-build|apt-get update failed||||||de|password|tty|missing: Ninja (apt package ninja-build);sudo apt-get install ninja-build;PROMPT;installing: ninja-build'
  'a normal user not in sudoers, in a terminal: what is missing first, one prompt, refused: stops|ninja|nettle||yes|1|sudo did not allow apt-get|update -qq;install -y;went on||||||de|refused|tty|missing: Ninja (apt package ninja-build), Nettle (pkg-config module nettle) (apt package nettle-dev);sudo apt-get install ninja-build nettle-dev;PROMPT;sudo did not allow apt-get'
  'a normal user not in sudoers, only optional tools missing: skipped, named with the command, goes on||||yes|0|valgrind (apt package valgrind), strace (apt package strace);sudo apt-get install valgrind strace|PROMPT;update -qq;install -y;apt-get update failed|client server tests|||||de|refused'
  'a normal user not in sudoers, a stage missing: the stage skipped and named with the command||||yes|0|skipped=[wine: not installed, and apt-get cannot run as root here: sudo apt-get install wine wine64]|PROMPT;update -qq;install -y|client server --optional wine||||||refused'
  'a normal user not in sudoers, two stages missing: each skipped with its own packages||||yes|0|skipped=[wine: not installed, and apt-get cannot run as root here: sudo apt-get install wine wine64 format: not installed, and apt-get cannot run as root here: sudo apt-get install clang-format-19 clang-tidy-19 shellcheck]|PROMPT;update -qq;install -y|client server --optional wine format||||||refused'
  'a normal user and no sudo: the command as root named, stops|ninja|||yes|1|missing: Ninja (apt package ninja-build);as root: apt-get install ninja-build|update -qq;went on||||||de|nosudo'
  'another apt holds apt'"'"'s lists lock for a while: waited for, named, then updated||nettle||yes|0|waiting for apt'"'"'s lock '"$work"'/m/var/lists/lock, held by another apt;update -qq;install -y -qq nettle-dev|apt-get update failed||||||||||lists/lock|60'
  'the lists lock held past the wait: stops, naming it||nettle||yes|1|waiting for apt'"'"'s lock '"$work"'/m/var/lists/lock;still held after 2 s|update -qq;install -y;went on||||||||||lists/lock:60|2'
  'the archives lock held for a while at the install: waited for, then installed||nettle||yes|0|waiting for apt'"'"'s lock '"$work"'/m/var/archives/lock;install -y -qq nettle-dev|apt-get failed to install||||||||||archives/lock|60'
  'the dpkg frontend lock held for a while at the install: waited for, then installed||nettle||yes|0|waiting for apt'"'"'s lock '"$work"'/m/var/dpkg/lock-frontend;install -y -qq nettle-dev|apt-get failed to install||||||||||dpkg/lock-frontend|60'
)

# What the fake apt knows of: pkgnames lists these (but those the case lacks),
# and apt-get can install each (but those the case lacks, with or without "!").
archive="nettle-dev python3-websockets cmake wine wine64 clang-format-18 clang-format-19 clang-tidy-19"
archive+=" clang-format-21 clang-tidy-21 clang-format-22 clang-tidy-22 ninja-build valgrind strace"
archive+=" libnss-myhostname shellcheck"
real_apt_get=$(command -v apt-get || true)
real_apt_cache=$(command -v apt-cache || true)
real_dpkg_query=$(command -v dpkg-query || true)
# A python that takes fcntl locks, as apt does (the lock rows need one).
lock_python=
for p in /usr/bin/python3 python3; do
  if command -v "$p" >/dev/null && "$p" -c 'import fcntl' 2>/dev/null; then
    lock_python=$(command -v "$p")
    break
  fi
done

# The fakes of apt for a case (apt-get, apt-cache, dpkg-query, sudo), which
# read the case's settings from $work/m/case.sh.
make_apt() {
  {
    printf '%q=%q\n' mode "$apt" lacks " $lacks " archive " $archive " versions " $versions " \
      installed " $installed " sudo "${user:-all}" log "$work/m/apt.log" marks "$work/m/installed" \
      bin "$bin" real_apt_get "$real_apt_get" real_apt_cache "$real_apt_cache" \
      real_dpkg_query "$real_dpkg_query" var "$work/m/var" lock_python "$lock_python"
    cat "$work/german.sh"
    cat <<'EOF'
# NAME's version in the archive (VERSIONS: "NAME=V ..."), else 99.
version_of() {
  local v=${2#* "$1="}
  [ "$v" = "$2" ] && { echo "${3-99}"; return; }
  echo "${v%% *}"
}
# True if version $1 is at least $2, by their first two numbers.
at_least() {
  local a=${1%%-*} b=$2
  [[ $a =~ ^([0-9]+)(\.([0-9]+))? ]] && local am=${BASH_REMATCH[1]} an=${BASH_REMATCH[3]:-0}
  [[ $b =~ ^([0-9]+)(\.([0-9]+))? ]] && local bm=${BASH_REMATCH[1]} bn=${BASH_REMATCH[3]:-0}
  ((am > bm || (am == bm && an >= bn)))
}
# True if apt has the package (and, with "!", if it cannot install it).
known() { [[ $archive == *" $1 "* && $lacks != *" $1 "* ]]; }
installable() { known "$1" && [[ $lacks != *" !$1 "* ]]; }
EOF
  } >"$work/m/case.sh"
  fake apt-get '. '"$work/m/case.sh"'
    case $1 in --version) echo "apt 2.6.1 (amd64)"; exit 0 ;; esac
    last=${*: -1}
    if [[ " $* " == *" -s "* ]]; then
      [ "$mode" = real ] && exec "$real_apt_get" "$@"
      if [[ " $* " == *" satisfy "* && $last =~ ^([^ ]+)\ \(\>=\ ([^\)]+)\)$ ]]; then
        name=${BASH_REMATCH[1]}
        installable "$name" && at_least "$(version_of "$name" "$versions")" "${BASH_REMATCH[2]}" &&
          { echo "Inst $name"; exit 0; }
      elif [[ " $* " == *" install "* ]] && installable "$last"; then
        echo "Inst $last"; exit 0
      fi
      if german; then echo "E: Für Paket »$last« existiert kein Installationskandidat." >&2
      else echo "E: Package '"'"'$last'"'"' has no installation candidate" >&2; fi
      exit 100
    fi
    # apt locks as apt does: update the lists, install the archives and
    # dpkg (its frontend lock waited for no longer here)
    case " $* " in *" update "*) locks=lists/lock ;; *" install "*) locks="archives/lock dpkg/lock-frontend" ;; *) locks= ;; esac
    for l in $locks; do
      "$lock_python" -c "import fcntl, sys; fcntl.lockf(open(sys.argv[1], \"a\"), fcntl.LOCK_EX | fcntl.LOCK_NB)" "$var/$l" 2>/dev/null ||
        { echo "E: Could not get lock $var/$l" >&2; exit 100; }
    done
    echo "apt-get $* [DEBIAN_FRONTEND=${DEBIAN_FRONTEND-unset} stdin=$(/bin/readlink /proc/self/fd/0)]" >>"$log"
    case " $* " in *" install "*) ;; *) exit 0 ;; esac
    [ "$mode" = fail ] && exit 100
    [ "$mode" = idle ] && exit 0
    for p in "$@"; do case $p in
      nettle-dev) : >"$marks/nettle" ;;
      ninja-build) printf "#!/bin/bash\n" >"$bin/ninja"; /bin/chmod +x "$bin/ninja" ;;
      python3-websockets) at_least "$(version_of "$p" "$versions")" 10 && : >"$marks/websockets" ;;
      cmake) printf "#!/bin/bash\necho \"cmake version %s\"\n" "$(version_of cmake "$versions")" >"$bin/cmake" ;;
      wine) printf "#!/bin/bash\n" >"$bin/wine"; printf "#!/bin/bash\n" >"$bin/wineserver"
        /bin/chmod +x "$bin/wine" "$bin/wineserver" ;;
      clang-* | shellcheck) printf "#!/bin/bash\n" >"$bin/$p"; /bin/chmod +x "$bin/$p" ;;
    esac; done'
  fake apt-cache '. '"$work/m/case.sh"'
    [ "$mode" = real ] && exec "$real_apt_cache" "$@"
    case $1 in
      pkgnames) for p in $archive; do [[ $p == "$2"* ]] && known "$p" && echo "$p"; done ;;
      policy) echo "$2:"
        if german; then i="  Installiert:           (keine)" c="  Installationskandidat:"
        else i="  Installed: (none)" c="  Candidate:"; fi
        echo "$i"
        if installable "$2"; then echo "$c $(version_of "$2" "$versions")"; else echo "$c (none)"; fi ;;
    esac'
  fake dpkg-query '. '"$work/m/case.sh"'
    [ "$mode" = real ] && exec "$real_dpkg_query" "$@"
    [ "$1" = -W ] && [ "$2" = -f ] || exit 2
    v=$(version_of "$4" "$installed" "")
    if [ -z "$v" ]; then echo "dpkg-query: no packages found matching $4" >&2; exit 1; fi
    case $3 in *Status-Status*) printf installed ;; *Version*) printf %s "$v" ;; esac'
  # apt-config shell VAR KEY...: where apt's locks are
  fake apt-config '. '"$work/m/case.sh"'
    [ "$1" = shell ] || exit 100
    shift
    while [ $# -ge 2 ]; do
      case $2 in
        Dir::State::Lists/d) v=$var/lists/ ;;
        Dir::Cache::Archives/d) v=$var/archives/ ;;
        Dir::State::status/f) v=$var/dpkg/status ;;
        *) v= ;;
      esac
      printf "%s=%q\n" "$1" "$v"
      shift 2
    done'
  [ "${user:-}" = nosudo ] && return 0
  # sudo with env_reset: the environment goes but for PATH and the locale;
  # VAR=VALUE before the command is set where sudoers allows all, and refused
  # where it allows apt-get alone, as any other command is. Where it needs a
  # password it fails under -n and without a terminal; in one it prints
  # PROMPT there, as if asking, and then takes it (password: the credentials are
  # then cached) or refuses it (refused).
  fake sudo '. '"$work/m/case.sh"'
    echo "sudo $*" >>"$log"
    ask=1
    [ "${1:-}" = -n ] && { ask=0; shift; }
    if [ "$sudo" = password ] || [ "$sudo" = refused ]; then
      if ! [ -e "$marks/sudo-cached" ]; then
        [ $ask = 1 ] || { echo "sudo: a password is required" >&2; exit 1; }
        { : </dev/tty; } 2>/dev/null ||
          { echo "sudo: a terminal is required to read the password" >&2; exit 1; }
        echo "[sudo] password for $(/usr/bin/id -un): PROMPT" >/dev/tty
        if [ "$sudo" = refused ]; then echo "$(/usr/bin/id -un) is not in the sudoers file." >&2; exit 1; fi
        : >"$marks/sudo-cached"
      fi
    fi
    [ "${1:-}" = -v ] && exit 0
    vars=()
    while [[ ${1:-} == *=* ]]; do vars+=("$1"); shift; done
    if [ "$sudo" = apt-get ]; then
      if [ ${#vars[@]} -gt 0 ]; then
        echo "sudo: sorry, you are not allowed to set the following environment variables: ${vars[*]%%=*}" >&2
        exit 1
      fi
      [ "$1" = apt-get ] || { echo "sudo: a password is required" >&2; exit 1; }
    fi
    keep=()
    for v in LANG LANGUAGE LC_ALL LC_MESSAGES; do [ -n "${!v+x}" ] && keep+=("$v=${!v}"); done
    exec /usr/bin/env -i PATH="$PATH" "${keep[@]}" "${vars[@]}" "$@"'
}

# Another apt holding one of apt's locks (FILE[:SECONDS]) from now, into
# holder: until deps.sh has slept once (60 s at most), or SECONDS.
holder=
hold_lock() {
  local file=$work/m/var/${1%:*} seconds=
  [[ $1 == *:* ]] && seconds=${1##*:}
  rm -f "$work/m/slept" "$work/held"
  "$lock_python" -c '
import fcntl, os, sys, time
f = open(sys.argv[1], "a")
fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
print("held", flush=True)
end = time.monotonic() + float(sys.argv[3] or 60)
while time.monotonic() < end and (sys.argv[3] or not os.path.exists(sys.argv[2])):
    time.sleep(0.05)
' "$file" "$work/m/slept" "$seconds" >"$work/held" &
  holder=$!
  for _ in $(seq 100); do [ -s "$work/held" ] && return 0; sleep 0.05; done
  echo "deps_test.sh: the lock holder did not start" >&2
  exit 1
}
stop_holder() {
  [ -n "$holder" ] || return 0
  kill "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
  holder=
}
trap 'stop_holder; rm -rf "$work"' EXIT

# Runs the case's need_deps with the environment given (VAR=VALUE ...), as
# the case's user, into out and status: in a session of its own, without a
# terminal, or under script(1), in one. The user's TMPDIR is a private one
# of its own.
run_case() {
  local as=() env=(env -i PATH="$bin" "$@" ${python:+GAME_CLIENT_PYTHON="$python"})
  if [ -n "$user" ]; then
    mkdir -m 700 "$work/m/tmp"
    env+=(TMPDIR="$work/m/tmp")
    if [ ${#as_user[@]} -gt 0 ]; then
      as=("${as_user[@]}")
      chmod -R a+rwX "$work/m"
      chmod 700 "$work/m/tmp"
      chown 65534:65534 "$work/m/tmp"
    fi
  fi
  rm -f "$work/m/apt.log"
  # Only the fake pythons are tried, never the machine's /usr/bin/python3.
  local arguments
  read -ra arguments <<<"${groups:-client server}"
  local command=("${as[@]}" "${env[@]}" /bin/bash -c \
    'source "$1"; _deps_pythons=(python3); [ -n "$2" ] && _deps_lock_timeout=$2; shift 2
      need_deps "$@" && echo "went on" &&
      echo "skipped=[${deps_skipped[*]}]" && echo "python=[$GAME_CLIENT_PYTHON]"' \
    _ "$deps" "$timeout" "${arguments[@]}")
  status=0
  if [ "$tty" = tty ]; then
    # (script runs it with SHELL, which must read bash's quoting)
    out=$(SHELL=/bin/bash script -qec "$(printf '%q ' "${command[@]}")" /dev/null </dev/null 2>&1) || status=$?
    out=${out//$'\r'/}
  else
    out=$(setsid -w "${command[@]}" </dev/null 2>&1) || status=$?
  fi
  [ -e "$work/m/apt.log" ] && out+=$'\n'$(<"$work/m/apt.log")
  return 0
}

# Whether this machine's apt speaks German in the German environment: where
# it does not, the real row compares English with English.
if [ -n "$real_apt_cache" ] && [ "$(env -i "${german[@]}" "$real_apt_cache" policy apt 2>&1)" = \
  "$(env -i "${english[@]}" "$real_apt_cache" policy apt 2>&1)" ]; then
  echo "note: this machine's apt prints no German under ${german[*]}" >&2
fi

# The case's expectations of out and status, into problems (each followed by
# the text given).
check() {
  if [ "$want_status" != any ]; then
    [ "$status" = "$want_status" ] || problems+=("exit status $status, want $want_status$1")
  fi
  if [ "$want_status" = 0 ] && [[ $out != *"went on"* ]]; then problems+=("did not go on$1"); fi
  local texts text
  IFS=';' read -ra texts <<<"$want"
  for text in "${texts[@]}"; do
    [[ $out == *"$text"* ]] || problems+=("no \"$text\"$1")
  done
  IFS=';' read -ra texts <<<"$want_not"
  for text in "${texts[@]}"; do
    [[ $out != *"$text"* ]] || problems+=("\"$text\" should not be there$1")
  done
  local rest=$out
  IFS=';' read -ra texts <<<"$order"
  for text in "${texts[@]}"; do
    if [[ $rest == *"$text"* ]]; then rest=${rest#*"$text"}
    else problems+=("no \"$text\" after the texts before it$1"); fi
  done
  [[ $out != *PROMPT*PROMPT* ]] || problems+=("sudo asked more than once$1")
}

failures=0
for row in "${cases[@]}"; do
  IFS='|' read -r name removed absent cmake_version apt want_status want want_not groups lacks python \
    versions installed languages user tty order lock timeout <<<"$row"
  if [ "$apt" = real ] && [ -z "$real_apt_get" ]; then
    echo "skipped: $name (no apt-get here)" >&2
    continue
  fi
  # Under a private TMPDIR: the normal user's rows alone.
  [ -z "${DEPS_TEST_USER_ROWS:-}" ] || [ -n "$user" ] || continue
  if [ -n "$user" ] && [ -n "$no_user" ]; then
    echo "skipped: $name ($no_user)" >&2
    continue
  fi
  if [ -n "$lock" ] && [ -z "$lock_python" ]; then
    echo "skipped: $name (no python3 here to hold apt's lock)" >&2
    continue
  fi
  if [ "$tty" = tty ] && ! script -qec true /dev/null </dev/null >/dev/null 2>&1; then
    echo "skipped: $name (no terminal here: script(1) cannot open one)" >&2
    continue
  fi
  make_machine
  for tool in $removed; do rm -f "$bin/$tool"; done
  for module in $absent; do rm -f "$work/m/installed/$module"; done
  [ -n "$apt" ] && make_apt
  problems=()
  rm -rf "$work/saved" && cp -a "$work/m" "$work/saved"
  [ -n "$lock" ] && hold_lock "$lock"
  run_case "${english[@]}"
  stop_holder
  check ""
  if [ "$languages" = de ]; then
    english_out=$out english_status=$status
    # The same machine again, under German.
    rm -rf "$work/m" && cp -a "$work/saved" "$work/m"
    run_case "${german[@]}"
    check " under German"
    [ "$status" = "$english_status" ] ||
      problems+=("exit status $status under ${german[*]}, $english_status under LANGUAGE=C")
    [ "$out" = "$english_out" ] ||
      problems+=("under German the output differs from LANGUAGE=C's, which is:"$'\n'"$english_out")
  fi
  if [ ${#problems[@]} -gt 0 ]; then
    failures=$((failures + 1))
    printf 'FAIL %s\n' "$name" >&2
    printf -- '- %s\n' "${problems[@]}" >&2
    printf -- '--- output:\n%s\n---\n' "$out" >&2
  fi
done
# The normal user's rows again under a private TMPDIR, as root: one that user
# cannot enter.
if [ ${#as_user[@]} -gt 0 ] && [ -z "$no_user" ] && [ -z "${DEPS_TEST_USER_ROWS:-}" ]; then
  mkdir -m 700 "$work/private"
  if ! DEPS_TEST_USER_ROWS=1 TMPDIR=$work/private bash "$0" "$1"; then
    failures=$((failures + 1))
    echo "FAIL the normal user's rows under a private TMPDIR (mode 0700, root's)" >&2
  fi
fi
[ -z "${DEPS_TEST_USER_ROWS:-}" ] || exit $((failures != 0))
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
