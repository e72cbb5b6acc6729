# shellcheck shell=bash
# The tools and libraries the scripts need, looked for by what they are (a
# command, a pkg-config module, a python module, a file), never by the name of
# a package, so a machine that has them some other way is just as good. What
# is missing is installed with apt-get where there is one (Debian, Ubuntu:
# one apt-get update, then one install; as root, or through a sudo that needs
# no password); elsewhere the packages to install with dnf, pacman or
# Homebrew are named and the script stops. Where sudo would ask for one, what
# is missing is named first, with its package and the command; then, in a
# terminal, sudo asks once; else, or where it refuses, a needed tool stops the
# script and an optional one or group is left out.
#
#   source scripts/lib/deps.sh; need_deps GROUP... [--optional GROUP...]
# apt's resolver decides, simulated first (apt-get install -s, apt-get satisfy
# -s for a least version), by exit status. A group after --optional is a stage
# the caller can go without: where apt-get cannot provide one of its packages
# (no installation candidate, or none it can install, or only one too old),
# nothing of it is installed and deps_skipped gets a line "GROUP: WHY" ("wine:
# no installation candidate for wine64"), for the caller to report. In a
# needed group that stops the script, naming why (a package installed but too
# old as exactly that), and so does an install that fails, in any group.
#     client   a C++20 compiler, CMake, Ninja, pkg-config, Nettle
#     server   python3 with websockets 10 or later (sets and exports
#              GAME_CLIENT_PYTHON, which the tests and the benchmark use too)
#     tests    what scripts/test adds: GoogleTest, clang with its sanitizer and
#              fuzzer runtimes, the package and man page tools; valgrind, strace
#              and NSS myhostname are optional
#     format   clang-format and clang-tidy 19 or later (see clang_tool)
#     windows  mingw-w64, GoogleTest's sources
#     wine     wine (the Windows tests)
#     NAME     a cross target of cmake/cross-targets.txt (aarch64, armv7, ...):
#              its compiler, its qemu, apt-get and dpkg-deb
#     release  what scripts/release and its test add: zip, unzip, git,
#              dpkg-shlibdeps, lintian
#     bench    a C compiler, gnuplot, valgrind (callgrind)
# Only builtins and the tools being checked are run here, so it works on a
# bare PATH.

# One row per requirement: id|group|kind|apt|dnf|pacman|brew|what.
# kind: need (the script cannot go on without it) or optional (tests that need
# it are skipped). "-": that system has no package for it. An apt name NAME-N+
# is NAME-N where apt has it, else the newest NAME-M (M > N) apt has; the least
# version of an apt package is _deps_apt_least's.
_deps_table=(
  "cxx|client|need|g++|gcc-c++|gcc|llvm|a C++20 compiler (c++, g++ or clang++)"
  "cmake|client|need|cmake|cmake|cmake|cmake|CMake 3.18 or later (3.20 for the tests)"
  "ninja|client|need|ninja-build|ninja-build|ninja|ninja|Ninja"
  "pkgconfig|client|need|pkg-config|pkgconf-pkg-config|pkgconf|pkgconf|pkg-config"
  "nettle|client|need|nettle-dev|nettle-devel|nettle|nettle|Nettle (pkg-config module nettle)"
  "websockets|server|need|python3-websockets|python3-websockets|python-websockets|python|python3 with websockets 10 or later (or GAME_CLIENT_PYTHON naming one; with Homebrew's python: python3 -m pip install websockets)"
  "gtest|tests|need|libgtest-dev|gtest-devel|gtest|googletest|GoogleTest (pkg-config module gtest_main)"
  "sanitizers|tests|need|clang libclang-rt-dev|clang compiler-rt|clang compiler-rt|llvm|clang++ with its AddressSanitizer, UBSan and libFuzzer runtimes"
  "dpkg|tests|need|dpkg-dev|dpkg-dev|dpkg|dpkg|dpkg-shlibdeps (the Debian package)"
  "hardening|tests|need|devscripts|-|-|-|hardening-check"
  "file|tests|need|file|file|file|file-formula|file"
  "groff|tests|need|groff-base|groff-base|groff|groff|groff (the man page check)"
  "valgrind|tests|optional|valgrind|valgrind|valgrind|-|valgrind"
  "strace|tests|optional|strace|strace|strace|-|strace"
  "myhostname|tests|optional|libnss-myhostname|systemd-libs|systemd-libs|-|the NSS module myhostname"
  "ccache|tests|optional|ccache|ccache|ccache|ccache|ccache (the test trees' compile cache)"
  "clangformat|format|need|clang-format-19+|-|-|llvm@19|clang-format 19 or later"
  "clangtidy|format|need|clang-tidy-19+|-|-|llvm@19|clang-tidy 19 or later"
  "shellcheck|format|need|shellcheck|ShellCheck|shellcheck|shellcheck|shellcheck"
  "mingw|windows|need|g++-mingw-w64-x86-64-posix|-|-|-|x86_64-w64-mingw32-g++-posix"
  "wine|wine|need|wine wine64|wine|wine|-|wine and wineserver"
  "gtestsrc|windows|need|googletest|-|-|-|GoogleTest's sources in /usr/src/googletest"
  "zip|release|need|zip|zip|zip|zip|zip (the Windows archive)"
  "unzip|release|need|unzip|unzip|unzip|unzip|unzip (the release test)"
  "git|release|need|git|git|git|git|git (the source archive, the release time)"
  "dpkg|release|need|dpkg-dev|dpkg-dev|dpkg|dpkg|dpkg-shlibdeps (the Debian packages)"
  "lintian|release|need|lintian|-|-|-|lintian (the release test)"
  "cc|bench|need|gcc|gcc|gcc|gcc|a C compiler (gcc)"
  "gnuplot|bench|need|gnuplot-nox|gnuplot|gnuplot|gnuplot|gnuplot"
  "callgrind|bench|need|valgrind|valgrind|valgrind|-|valgrind (callgrind counts the instructions)"
)

# One row per cross target, its group the target's name: the compiler, qemu,
# and apt-get and dpkg-deb, which fetch and unpack Debian's Nettle for it
# (id cross:TRIPLET:QEMU).
# shellcheck source=scripts/lib/cross-targets.sh
source "${BASH_SOURCE[0]%/*}/cross-targets.sh"
cross_targets_load ""  # every target, whatever it ships in
for _deps_name in "${cross_names[@]}"; do
  _deps_triplet=${cross_triplet[$_deps_name]} _deps_qemu=${cross_qemu[$_deps_name]}
  _deps_table+=("cross:$_deps_triplet:$_deps_qemu|$_deps_name|need|g++-$_deps_triplet qemu-user apt dpkg|-|-|-|$_deps_triplet-g++, $_deps_qemu, apt-get and dpkg-deb")
done
unset _deps_name _deps_triplet _deps_qemu

_deps_cmake_minimum=3.18
_deps_websockets_minimum=10

# The arguments after the first, joined by the first.
_deps_join() {
  local sep=$1 out="" x
  shift
  for x in "$@"; do out+=${out:+$sep}$x; done
  printf '%s' "$out"
}

# True if the version in text ("cmake version 3.25.1") is at least want ("3.18").
_deps_version_at_least() {
  local text=$1 want=$2
  [[ $text =~ ([0-9]+)\.([0-9]+) ]] || return 1
  local major=${BASH_REMATCH[1]} minor=${BASH_REMATCH[2]}
  [[ $want =~ ([0-9]+)\.([0-9]+) ]] || return 1
  ((major > BASH_REMATCH[1] || (major == BASH_REMATCH[1] && minor >= BASH_REMATCH[2])))
}

# The pythons tried after GAME_CLIENT_PYTHON: Debian's python3-websockets is
# for /usr/bin/python3, which may not be the python3 first on PATH.
_deps_pythons=(/usr/bin/python3 python3)

# True if python imports websockets 10 or later (the stand-in server's API).
_deps_python_has_websockets() {
  "$1" -c 'import sys, websockets; sys.exit(int(websockets.__version__.split(".")[0]) < int(sys.argv[1]))' \
    "$_deps_websockets_minimum" >/dev/null 2>&1
}

# True if the requirement is met on this machine.
_deps_have() {
  local p q
  case $1 in
    cxx)
      for p in "${CXX:-}" c++ g++ clang++; do
        [ -n "$p" ] && command -v "$p" >/dev/null && return 0
      done
      return 1 ;;
    cmake)
      command -v cmake >/dev/null || return 1
      _deps_version_at_least "$(cmake --version 2>/dev/null)" "$_deps_cmake_minimum" ;;
    ninja) command -v ninja >/dev/null ;;
    pkgconfig) command -v pkg-config >/dev/null ;;
    nettle) command -v pkg-config >/dev/null && pkg-config --exists nettle ;;
    websockets)
      # GAME_CLIENT_PYTHON first; one without websockets is named (once) and
      # the search goes on, so what apt installs for /usr/bin/python3 is found.
      local given=${GAME_CLIENT_PYTHON:-}
      for p in ${given:+"$given"} "${_deps_pythons[@]}"; do
        if command -v "$p" >/dev/null && _deps_python_has_websockets "$p"; then
          GAME_CLIENT_PYTHON=$(command -v "$p")
          export GAME_CLIENT_PYTHON
          return 0
        fi
        if [ "$p" = "$given" ] && [ "${_deps_python_named:-}" != "$given" ]; then
          echo "GAME_CLIENT_PYTHON=$given does not import websockets 10 or later; looking further" >&2
          _deps_python_named=$given
        fi
      done
      return 1 ;;
    gtest)
      { command -v pkg-config >/dev/null && pkg-config --exists gtest_main; } ||
        [ -e /usr/include/gtest/gtest.h ] ;;
    sanitizers)
      command -v clang++ >/dev/null || return 1
      local dir
      dir=$(mktemp -d) || return 1
      printf '%s\n' 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' \
        >"$dir/probe.cpp"
      clang++ -fsanitize=fuzzer,address,undefined -o "$dir/probe" "$dir/probe.cpp" >/dev/null 2>&1
      local ok=$?
      rm -rf "$dir"
      return $ok ;;
    dpkg) command -v dpkg-shlibdeps >/dev/null ;;
    hardening) command -v hardening-check >/dev/null ;;
    file) command -v file >/dev/null ;;
    groff) command -v groff >/dev/null ;;
    ccache) command -v ccache >/dev/null ;;
    valgrind) command -v valgrind >/dev/null ;;
    strace) command -v strace >/dev/null ;;
    myhostname)
      for p in /lib/*/libnss_myhostname.so.2 /usr/lib/*/libnss_myhostname.so.2 \
        /lib64/libnss_myhostname.so.2 /usr/lib64/libnss_myhostname.so.2 \
        /usr/lib/libnss_myhostname.so.2; do
        [ -e "$p" ] && return 0
      done
      return 1 ;;
    clangformat) [ -n "$(clang_tool clang-format)" ] ;;
    clangtidy) [ -n "$(clang_tool clang-tidy)" ] ;;
    shellcheck) command -v shellcheck >/dev/null ;;
    mingw) command -v x86_64-w64-mingw32-g++-posix >/dev/null ;;
    wine) command -v wine >/dev/null && command -v wineserver >/dev/null ;;
    gtestsrc) [ -e /usr/src/googletest/CMakeLists.txt ] ;;
    cross:*)
      IFS=: read -r _ p q <<<"$1"
      command -v "$p-g++" >/dev/null && command -v "$q" >/dev/null &&
        command -v apt-get >/dev/null && command -v dpkg-deb >/dev/null ;;
    zip) command -v zip >/dev/null ;;
    unzip) command -v unzip >/dev/null ;;
    git) command -v git >/dev/null ;;
    lintian) command -v lintian >/dev/null ;;
    cc) command -v gcc >/dev/null ;;
    gnuplot) command -v gnuplot >/dev/null ;;
    callgrind) command -v valgrind >/dev/null ;;
    *) echo "deps.sh: unknown requirement $1" >&2; return 1 ;;
  esac
}

# The rows of the given groups that this machine lacks, into _deps_missing.
_deps_collect() {
  _deps_missing=()
  local row id group
  for row in "${_deps_table[@]}"; do
    IFS='|' read -r id group _ <<<"$row"
    [[ " $* " == *" $group "* ]] || continue
    _deps_have "$id" || _deps_missing+=("$row")
  done
}

# The clang tool NAME (clang-format, clang-tidy) to run: NAME-19 where it is
# installed, else the newest NAME-N or NAME of version 19 or later; nothing
# when there is none. 19 is the version CI's verdict is taken with; the tree
# is kept clean under the later ones too.
clang_tool() {
  local name=$1 best="" best_version=0 dir path version
  command -v "$name-19" >/dev/null && { echo "$name-19"; return 0; }
  local IFS=:
  for dir in $PATH; do
    for path in "$dir/$name"-[0-9]*; do
      version=${path##*-}
      if ! [[ $version =~ ^[0-9]+$ ]] || ! [ -x "$path" ]; then continue; fi
      ((version > best_version)) && best=$name-$version best_version=$version
    done
  done
  if command -v "$name" >/dev/null &&
    [[ $("$name" --version 2>/dev/null) =~ version\ ([0-9]+)\. ]] &&
    ((BASH_REMATCH[1] > best_version)); then
    best=$name best_version=${BASH_REMATCH[1]}
  fi
  ((best_version >= 19)) && echo "$best"
  return 0
}

# apt's look-ups answer by their exit status alone: its words are translated
# (LANGUAGE=de prints "Installationskandidat:"), so none is read. Where a name
# list is read (pkgnames, dpkg-query's fields) it runs under LC_ALL=C LANGUAGE=.

# True if apt-get can install the package: its resolver, simulated (no root
# needed, nothing changed).
_deps_installable() {
  apt-get install -s "$1" </dev/null >/dev/null 2>&1
}

# The least version of its apt package a row needs, if any (Debian's
# version order: "cmake (>= 3.20)", "python3-websockets (>= 10)").
_deps_apt_least() {
  case $1 in
    cmake) echo "$_deps_cmake_minimum" ;;
    websockets) echo "$_deps_websockets_minimum" ;;
  esac
}

# The apt package for a table name, if apt-get can install it (at version
# least or later, where given): NAME-N+ is NAME-N where apt has it, else the
# newest NAME-M (M > N) apt has. Without one it fails, printing why, as
# "KIND|TEXT": KIND candidate (apt has no such package: TEXT is the name, or
# "NAME-N or later"), broken (apt has it but its resolver cannot install it:
# TEXT is the name), or old (TEXT says what is installed or what apt has,
# and what is needed).
_deps_apt_package() {
  local name=$1 least=${2:-}
  if [[ ! $name =~ ^(.*)-([0-9]+)\+$ ]]; then
    if [ -n "$least" ]; then
      # (apt 1.9 and later: Debian 11, Ubuntu 20.04)
      apt-get satisfy -s "$name (>= $least)" </dev/null >/dev/null 2>&1 && { echo "$name"; return 0; }
    elif _deps_installable "$name"; then
      echo "$name"
      return 0
    fi
    if ! [[ $'\n'$(LC_ALL=C LANGUAGE='' apt-cache pkgnames "$name" 2>/dev/null)$'\n' == *$'\n'"$name"$'\n'* ]]; then
      echo "candidate|$name"
    elif [ -z "$least" ] || ! _deps_installable "$name"; then
      echo "broken|$name"
    elif [ "$(LC_ALL=C LANGUAGE='' dpkg-query -W -f '${db:Status-Status}' "$name" 2>/dev/null)" = installed ]; then
      echo "old|$name is installed but too old: $(LC_ALL=C LANGUAGE='' dpkg-query -W -f '${Version}' "$name"), $least or later needed"
    else
      echo "old|apt has $name only older than $least"
    fi
    return 1
  fi
  local base=${BASH_REMATCH[1]} from=${BASH_REMATCH[2]} best="" best_version=0 package version
  _deps_installable "$base-$from" && { echo "$base-$from"; return 0; }
  for package in $(LC_ALL=C LANGUAGE='' apt-cache pkgnames "$base-" 2>/dev/null); do
    version=${package#"$base-"}
    if [[ $version =~ ^[0-9]+$ ]] && ((version > from && version > best_version)) &&
      _deps_installable "$package"; then
      best=$package best_version=$version
    fi
  done
  [ -n "$best" ] && { echo "$best"; return 0; }
  echo "candidate|$base-$from or later"
  return 1
}

# Why a group's packages cannot be had, from its "KIND|TEXT" lines: "no
# installation candidate for A, B; apt-get cannot install C; TEXT".
_deps_why() {
  local entry kind text candidate=() broken=() old=() parts=()
  for entry in "$@"; do
    kind=${entry%%|*} text=${entry#*|}
    case $kind in
      candidate) candidate+=("$text") ;;
      broken) broken+=("$text") ;;
      *) old+=("$text") ;;
    esac
  done
  [ ${#candidate[@]} -gt 0 ] && parts+=("no installation candidate for $(_deps_join ", " "${candidate[@]}")")
  [ ${#broken[@]} -gt 0 ] && parts+=("apt-get cannot install $(_deps_join ", " "${broken[@]}") (apt-get install -s says why)")
  parts+=("${old[@]}")
  _deps_join "; " "${parts[@]}"
}

# How apt-get runs as root, into _deps_apt_root: itself when this is root,
# else through sudo, never one that would ask for a password (sudo -n: that
# is need_deps' to decide, having said what is missing); fails where there is
# no such way. apt-get gets DEBIAN_FRONTEND=noninteractive, so that no
# debconf question waits unseen in the captured output: sudo's env_reset drops
# it from the environment, so it goes on sudo's command line, which sudoers
# allows where the rule is for ALL or has SETENV. A rule for apt-get alone
# refuses it (and "sudo env ..." too); there apt-get runs without it, its
# stdin /dev/null and its output captured, so debconf finds no terminal and
# takes each question's default as noninteractive would, printing the
# questions among apt's output. Either way dpkg keeps a changed configuration
# file (--force-confdef --force-confold) instead of asking.
_deps_apt_root_form() {
  if [ "${EUID:-$(id -u)}" -eq 0 ]; then
    _deps_apt_root=(apt-get)
  elif ! command -v sudo >/dev/null; then
    return 1
  elif sudo -n DEBIAN_FRONTEND=noninteractive apt-get --version </dev/null >/dev/null 2>&1; then
    _deps_apt_root=(sudo -n DEBIAN_FRONTEND=noninteractive apt-get)
  elif sudo -n apt-get --version </dev/null >/dev/null 2>&1; then
    _deps_apt_root=(sudo -n apt-get)
  else
    return 1
  fi
}

# How long apt-get waits for dpkg's lock (DPkg::Lock::Timeout), and so how
# long deps.sh waits for the locks apt-get takes without waiting: the lists'
# (update) and the downloaded archives' (install).
_deps_lock_timeout=600

# The lock files apt-get takes for the command (update, install), from apt's
# configuration, into _deps_locks.
_deps_apt_locks() {
  _deps_locks=()
  command -v apt-config >/dev/null || return 0
  local lists='' archives='' status=''
  eval "$(apt-config shell lists Dir::State::Lists/d archives Dir::Cache::Archives/d \
    status Dir::State::status/f 2>/dev/null)"
  case $1 in
    update) [ -n "$lists" ] && _deps_locks+=("${lists%/}/lock") ;;
    install)
      [ -n "$status" ] && _deps_locks+=("${status%/*}/lock-frontend")
      [ -n "$archives" ] && _deps_locks+=("${archives%/}/lock") ;;
  esac
  return 0
}

# Prints the process that holds a lock on the file, as apt and dpkg take them
# (fcntl's, POSIX or open file description locks: flock(1) does not see
# them), from /proc/locks: its pid, or -1 where it is not visible here. Fails
# where none does, or where that cannot be told.
_deps_lock_holder() {
  local dev inode key kind pid id
  [ -r /proc/locks ] && command -v stat >/dev/null || return 1
  read -r dev inode < <(stat -L -c '%d %i' "$1" 2>/dev/null) && [ -n "$inode" ] || return 1
  # /proc/locks names the file MAJOR:MINOR:INODE (glibc's split of st_dev)
  printf -v key '%02x:%02x:%s' $((((dev >> 8) & 0xfff) | ((dev >> 32) & ~0xfff))) \
    $(((dev & 0xff) | ((dev >> 12) & ~0xff))) "$inode"
  # "1: POSIX  ADVISORY  WRITE 1234 fe:00:405102 0 EOF"; a waiter's line has "->"
  while read -r _ kind _ _ pid id _; do
    [ "$kind" = POSIX ] || [ "$kind" = OFDLCK ] || continue
    [ "$id" = "$key" ] && { echo "$pid"; return 0; }
  done </proc/locks
  return 1
}

# Waits while another process holds one of _deps_locks, naming it, until
# _deps_lock_deadline (in SECONDS); fails, naming it, if it is held then.
_deps_apt_wait() {
  local lock pid named='' comm
  for lock in "${_deps_locks[@]}"; do
    while pid=$(_deps_lock_holder "$lock"); do
      if [ "$named" != "$lock" ]; then
        comm=''
        [ "$pid" -gt 0 ] 2>/dev/null && { read -r comm <"/proc/$pid/comm"; } 2>/dev/null
        echo "waiting for apt's lock $lock, held by another apt or dpkg${comm:+ (process $pid, $comm)}," \
          "for up to $_deps_lock_timeout s" >&2
        named=$lock
      fi
      if ((SECONDS >= _deps_lock_deadline)); then
        echo "apt's lock $lock is still held after $_deps_lock_timeout s${comm:+ (process $pid, $comm)}" >&2
        return 1
      fi
      sleep 1
    done
  done
}

# Runs apt-get as root with the arguments (update ..., install ...), its
# output shown only when it fails (then followed by the text given first).
# Where another apt holds a lock this one takes, it waits, as apt waits for
# dpkg's, and runs again if one was taken while it started.
_deps_apt_root_run() {
  local fail=$1 output lock held
  shift
  _deps_apt_locks "$1"
  _deps_lock_deadline=$((SECONDS + _deps_lock_timeout))
  while :; do
    _deps_apt_wait || { echo "$fail" >&2; exit 1; }
    output=$(DEBIAN_FRONTEND=noninteractive "${_deps_apt_root[@]}" -o DPkg::Lock::Timeout="$_deps_lock_timeout" \
      -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold "$@" </dev/null 2>&1) && return 0
    held=0
    for lock in "${_deps_locks[@]}"; do _deps_lock_holder "$lock" >/dev/null && held=1; done
    ((held && SECONDS < _deps_lock_deadline)) || break
  done
  printf '%s\n' "$output" >&2
  echo "$fail" >&2
  exit 1
}

# The command that installs the packages given: through sudo where this is
# not root and there is a sudo.
_deps_install_command() {
  if [ "${EUID:-$(id -u)}" -ne 0 ] && command -v sudo >/dev/null; then
    echo "sudo apt-get install $*"
  else
    echo "apt-get install $*"
  fi
}

# Where apt-get cannot run as root without a password: names each missing row
# of _deps_missing with its apt packages, and the command that installs them;
# the groups given are those the caller can go without.
_deps_tell_missing() {
  local row id group kind apt what name package needed=() optional=() all=() mine
  declare -gA _deps_group_packages=()
  for row in "${_deps_missing[@]}"; do
    IFS='|' read -r id group kind apt _ _ _ what <<<"$row"
    mine=()
    for name in $apt; do
      package=$(_deps_apt_package "$name" "$(_deps_apt_least "$id")") || package=${name%+}
      mine+=("$package")
      [[ " ${all[*]} " == *" $package "* ]] || all+=("$package")
    done
    _deps_group_packages[$group]+=${_deps_group_packages[$group]:+ }${mine[*]}
    if [ "$kind" = optional ] || [[ " $* " == *" $group "* ]]; then
      optional+=("$what (apt package ${mine[*]})")
    else
      needed+=("$what (apt package ${mine[*]})")
    fi
  done
  local command
  command=$(_deps_install_command "${all[@]}")
  if [ "${command#sudo}" = "$command" ]; then
    echo "no sudo here, and some tools are missing" >&2
  else
    echo "sudo cannot run apt-get here without a password, and some tools are missing" >&2
  fi
  [ ${#needed[@]} -gt 0 ] && echo "missing: $(_deps_join ", " "${needed[@]}")" >&2
  [ ${#optional[@]} -gt 0 ] && echo "missing, optional (what needs them is skipped): $(_deps_join ", " "${optional[@]}")" >&2
  if [ "${command#sudo}" = "$command" ]; then
    echo "to install them, as root: $command" >&2
  else
    echo "to install them: $command" >&2
  fi
}

# Checks the groups; installs what is missing with apt-get, or names what to
# install elsewhere and exits 1 when something needed is missing. Groups after
# --optional that apt cannot provide are left out and named in deps_skipped.
need_deps() {
  local groups=() optional=() arg into=groups
  for arg in "$@"; do
    if [ "$arg" = --optional ]; then into=optional; continue; fi
    if [ $into = groups ]; then groups+=("$arg"); else optional+=("$arg"); fi
  done
  deps_skipped=()
  [[ " ${groups[*]} ${optional[*]} " == *" tests "* ]] && _deps_cmake_minimum=3.20
  _deps_collect "${groups[@]}" "${optional[@]}"
  [ ${#_deps_missing[@]} -eq 0 ] && return 0

  local row id group kind apt dnf pacman brew what root=1
  if command -v apt-get >/dev/null && ! _deps_apt_root_form; then
    # What is missing is said first; then, in a terminal, sudo may ask for
    # the password, once. Otherwise a needed tool stops the script, and an
    # optional one or group is left out.
    _deps_tell_missing "${optional[@]}"
    root=0
    if command -v sudo >/dev/null && { : </dev/tty; } 2>/dev/null; then
      echo "sudo asks for your password to install them:" >&2
      if ! sudo -v; then
        echo "sudo did not allow apt-get" >&2
      elif _deps_apt_root_form; then
        root=1
      else
        echo "sudo does not allow apt-get here without asking again" >&2
      fi
    fi
    if [ $root = 0 ]; then
      local kept=() stop=0
      for row in "${_deps_missing[@]}"; do
        IFS='|' read -r id group kind _ <<<"$row"
        [ "$kind" = optional ] || [[ " ${optional[*]} " == *" $group "* ]] || stop=1
      done
      if [ $stop = 1 ]; then
        echo "install them as above, then run this again" >&2
        exit 1
      fi
      for group in "${optional[@]}"; do
        if [ -n "${_deps_group_packages[$group]:-}" ]; then
          deps_skipped+=("$group: not installed, and apt-get cannot run as root here:" \
            "$(_deps_install_command "${_deps_group_packages[$group]}")")
        else
          kept+=("$group")
        fi
      done
      _deps_collect "${groups[@]}" "${kept[@]}"
    fi
  fi
  if command -v apt-get >/dev/null && [ $root = 1 ]; then
    # apt's and dpkg's progress is shown only when they fail; the lists are
    # updated once a script, however often it asks.
    if [ -z "${_deps_updated:-}" ]; then
      _deps_apt_root_run "apt-get update failed" update -qq
      _deps_updated=1
    fi
    # Each missing row's packages that apt-get can install ("group|package
    # ..."), and why the others cannot be had ("group|kind|what|KIND|TEXT",
    # see _deps_apt_package): an optional group with one of those is skipped
    # whole, a needed one stops, an optional row goes without it.
    local rows=() packages=() absent=() name package
    for row in "${_deps_missing[@]}"; do
      IFS='|' read -r id group kind apt dnf pacman brew what <<<"$row"
      local mine=()
      for name in $apt; do
        if package=$(_deps_apt_package "$name" "$(_deps_apt_least "$id")"); then
          mine+=("$package")
        else
          absent+=("$group|$kind|$what|$package")
        fi
      done
      rows+=("$group|${mine[*]}")
    done
    local entry e skipped_groups=" " stop=() stop_what=() whys
    for entry in "${absent[@]}"; do
      IFS='|' read -r group kind what _ <<<"$entry"
      if [[ " ${optional[*]} " == *" $group "* ]]; then
        [[ $skipped_groups == *" $group "* ]] && continue
        skipped_groups+="$group "
        whys=()
        for e in "${absent[@]}"; do [[ $e == "$group|"* ]] && whys+=("${e#*|*|*|}"); done
        deps_skipped+=("$group: $(_deps_why "${whys[@]}")")
      elif [ "$kind" != optional ]; then
        stop+=("${entry#*|*|*|}")
        [[ " ${stop_what[*]} " == *" $what "* ]] || stop_what+=("$what")
      fi
    done
    if [ ${#stop[@]} -gt 0 ]; then
      echo "missing: $(_deps_join ", " "${stop_what[@]}")" >&2
      echo "$(_deps_why "${stop[@]}"); install them another way, then run this again" >&2
      exit 1
    fi
    for entry in "${rows[@]}"; do
      group=${entry%%|*}
      [[ $skipped_groups == *" $group "* ]] && continue
      for package in ${entry#*|}; do
        [[ " ${packages[*]} " == *" $package "* ]] || packages+=("$package")
      done
    done
    if [ ${#packages[@]} -gt 0 ]; then
      echo "installing: ${packages[*]}" >&2
      _deps_apt_root_run "apt-get failed to install: ${packages[*]}" install -y -qq "${packages[@]}"
    fi
    local kept=()
    for group in "${optional[@]}"; do
      [[ $skipped_groups == *" $group "* ]] || kept+=("$group")
    done
    _deps_collect "${groups[@]}" "${kept[@]}"
  fi

  local needed=() optional_missing=() on_dnf=() on_pacman=() on_brew=() none=()
  for row in "${_deps_missing[@]}"; do
    IFS='|' read -r id group kind apt dnf pacman brew what <<<"$row"
    if [ "$kind" = optional ]; then
      optional_missing+=("$what")
      continue
    fi
    needed+=("$what")
    [ "$dnf" != - ] && on_dnf+=("$dnf")
    [ "$pacman" != - ] && on_pacman+=("$pacman")
    [ "$brew" != - ] && on_brew+=("$brew")
    [ "$dnf$pacman$brew" = --- ] && none+=("$what")
  done
  if [ ${#optional_missing[@]} -gt 0 ]; then
    echo "not found, the tests that need them are skipped: $(_deps_join ", " "${optional_missing[@]}")" >&2
  fi
  [ ${#needed[@]} -eq 0 ] && return 0
  {
    echo "missing: $(_deps_join ", " "${needed[@]}")"
    if command -v apt-get >/dev/null; then
      echo "still missing after apt-get installed ${packages[*]:-nothing}; install them by hand, then run this again"
    else
      echo "no apt-get here; install them with your system's packages, then run this again:"
      [ ${#on_dnf[@]} -gt 0 ] && echo "  Fedora (dnf):   sudo dnf install ${on_dnf[*]}"
      [ ${#on_pacman[@]} -gt 0 ] && echo "  Arch (pacman):  sudo pacman -S --needed ${on_pacman[*]}"
      [ ${#on_brew[@]} -gt 0 ] && echo "  macOS (brew):   brew install ${on_brew[*]}"
      [ ${#none[@]} -gt 0 ] && echo "  no package known but Debian's for: $(_deps_join ", " "${none[@]}")"
    fi
  } >&2
  exit 1
}

# True if Nettle's static archive sits beside its pkg-config file (Debian and
# Homebrew ship it; Fedora and Arch do not).
nettle_archive_present() {
  local libdir
  libdir=$(pkg-config --variable=libdir nettle 2>/dev/null) && [ -e "$libdir/libnettle.a" ]
}
