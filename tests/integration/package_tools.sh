# Sourced by the package tests. Building a Debian package with cpack needs
# file(1) and dpkg-dev's dpkg-shlibdeps, and the checks read the man page with
# groff: a by-hand build root may lack them. A missing one skips the test (77,
# CTest's skip) saying which package brings it; with GAME_CLIENT_ALL_STAGES=1
# (CI, where every stage must run) the test fails instead.
for _tool in file:file dpkg-shlibdeps:dpkg-dev dpkg-deb:dpkg groff:groff-base; do
  command -v "${_tool%%:*}" >/dev/null && continue
  _reason="${_tool%%:*} not found (Debian: ${_tool#*:}): the package cannot be built and checked"
  if [ "${GAME_CLIENT_ALL_STAGES:-0}" = 1 ]; then
    echo "GAME_CLIENT_ALL_STAGES=1: this test must run, and $_reason" >&2
    exit 1
  fi
  echo "skipped: $_reason" >&2
  exit 77
done
unset _tool _reason
