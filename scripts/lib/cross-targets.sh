# The Linux targets cross-built with Debian's toolchains, read off
# cmake/cross-targets.txt (its header says what each field is). Builtins only.
#   source scripts/lib/cross-targets.sh
#   cross_target_rows [SHIPS]   one line per target: NAME TRIPLET DEBIAN QEMU
#                               PROCESSOR FILE NETTLE SHIPS; with SHIPS
#                               ("release", "test"), only those targets
_cross_targets_table=${BASH_SOURCE[0]%/*}
[ "$_cross_targets_table" != "${BASH_SOURCE[0]}" ] || _cross_targets_table=.
_cross_targets_table=$(cd "$_cross_targets_table/../../cmake" && pwd)/cross-targets.txt

cross_target_rows() {
  local name triplet debian qemu processor file nettle ships
  while read -r name triplet debian qemu processor file nettle ships; do
    case $name in '' | '#'*) continue ;; esac
    [ -z "${1:-}" ] || [ "$ships" = "$1" ] || continue
    echo "$name $triplet $debian $qemu $processor $file $nettle $ships"
  done <"$_cross_targets_table"
}
