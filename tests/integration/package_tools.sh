# shellcheck shell=bash
# Sourced by the package tests. Building a Debian package with cpack needs
# file(1) and dpkg-dev's dpkg-shlibdeps, and the checks read the man page with
# groff: a by-hand build root may lack them. A missing one skips the test
# (skip.sh), saying which package brings it.
for _tool in file:file dpkg-shlibdeps:dpkg-dev dpkg-deb:dpkg groff:groff-base; do
  command -v "${_tool%%:*}" >/dev/null && continue
  # shellcheck disable=SC2093 # skip.sh ends the test: nothing after it is to run
  exec "${BASH_SOURCE[0]%/*}/../skip.sh" \
    "${_tool%%:*} not found (Debian: ${_tool#*:}): the package cannot be built and checked"
done
unset _tool
