# Installs the Debian packages the project needs, if any is missing.
# Sourced by scripts/run and scripts/test; extra package names may be passed.
ensure_packages() {
  local wanted=(cmake ninja-build g++ clang libclang-rt-dev libgtest-dev nettle-dev pkg-config
    python3 python3-websockets valgrind strace libnss-myhostname dpkg-dev file groff-base "$@")
  local missing=()
  local p
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >&2
}
