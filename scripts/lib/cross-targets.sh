# shellcheck shell=bash
# The Linux targets cross-built with Debian's toolchains, read once off
# cmake/cross-targets.txt (its header says what each field is). Builtins only.
#   source scripts/lib/cross-targets.sh
#   cross_targets_load [SHIPS]   fills, for every target (with SHIPS, "release"
#                                or "test", only those):
#     cross_names                 the targets' names, in the table's order
#     cross_triplet[NAME] cross_debian[NAME] cross_multiarch[NAME]
#     cross_qemu[NAME] cross_cpu[NAME] cross_processor[NAME] cross_file[NAME]
#     cross_nettle[NAME] cross_ships[NAME] cross_archive[NAME]
#                                 the row's fields, by the table's column names
_cross_targets_table=${BASH_SOURCE[0]%/*}
[ "$_cross_targets_table" != "${BASH_SOURCE[0]}" ] || _cross_targets_table=.
_cross_targets_table=$(cd "$_cross_targets_table/../../cmake" && pwd)/cross-targets.txt

# shellcheck disable=SC2034 # the arrays are read by the scripts that source this file
cross_targets_load() {
  declare -ga cross_names=()
  declare -gA cross_triplet=() cross_debian=() cross_multiarch=() cross_qemu=() cross_cpu=() \
    cross_processor=() cross_file=() cross_nettle=() cross_ships=() cross_archive=()
  local name triplet debian multiarch qemu cpu processor file nettle ships archive extra
  while read -r name triplet debian multiarch qemu cpu processor file nettle ships archive extra; do
    case $name in '' | '#'*) continue ;; esac
    if [ -z "$archive" ] || [ -n "$extra" ]; then
      echo "$_cross_targets_table: the row of $name does not have 11 fields" >&2
      return 1
    fi
    [ -z "${1:-}" ] || [ "$ships" = "$1" ] || continue
    cross_names+=("$name")
    cross_triplet[$name]=$triplet cross_debian[$name]=$debian cross_multiarch[$name]=$multiarch
    cross_qemu[$name]=$qemu cross_cpu[$name]=$cpu cross_processor[$name]=$processor
    cross_file[$name]=$file cross_nettle[$name]=$nettle cross_ships[$name]=$ships
    cross_archive[$name]=$archive
  done <"$_cross_targets_table"
}
