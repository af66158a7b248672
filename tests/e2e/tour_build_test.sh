#!/usr/bin/env bash
# scripts/run builds one target, the Wine player's, before it plays the tour; on a fresh clone nothing
# else has been built. So that one target must make everything a full build puts into the template
# prefix's install folder (BUILD/prefix-install: the driver, the firmware server and its SMBIOS
# tables, ...), or the tour meets a notebook with a piece missing (the firmware without its tables
# answers "Read MSSmBios fail"). This configures a fresh tree of the same sources beside BUILD and asks
# its build tool what building TARGET alone would run (a dry run: nothing is compiled), then looks for
# every file of BUILD/prefix-install in that plan.
#   tour_build_test.sh SOURCE_DIR BUILD_DIR TARGET
set -euo pipefail
source_dir="$1" build="$2" target="$3"
[ -d "$build/prefix-install" ] || { echo "no $build/prefix-install: build the tree first" >&2; exit 2; }

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
generator="$(cache_value CMAKE_GENERATOR)"
scratch="$(mktemp -d "$build/tour-build-check.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

cmake -S "$source_dir" -B "$scratch" -G "$generator" -DCMAKE_TOOLCHAIN_FILE="$(cache_value CMAKE_TOOLCHAIN_FILE)" \
  -DCMAKE_BUILD_TYPE="$(cache_value CMAKE_BUILD_TYPE)" >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log"; exit 1; }
case "$generator" in
  "Unix Makefiles") make -C "$scratch" -n "$target" >"$scratch/plan.txt" 2>&1 ;;
  Ninja) ninja -C "$scratch" -t commands "$target" >"$scratch/plan.txt" 2>&1 ;;
  *) echo "tour_build_test.sh: no dry run for the generator '$generator'" >&2; exit 2 ;;
esac

# A file counts as made when the plan names it (its rule's output, or the copy's source); a file that
# configuring alone writes (an install script) counts when the fresh tree has it.
checked=0
missing=()
while IFS= read -r file; do
  checked=$((checked + 1))
  [ -e "$scratch/prefix-install/$file" ] && continue
  grep -qF -- "$(basename "$file")" "$scratch/plan.txt" || missing+=("$file")
done < <(cd "$build/prefix-install" && find . -type f -printf '%P\n' | sort)

[ "$checked" -gt 0 ] || { echo "$build/prefix-install holds no file" >&2; exit 2; }
if [ ${#missing[@]} -gt 0 ]; then
  echo "building '$target' alone in a fresh tree does not make these files of the template prefix:" >&2
  printf '  prefix-install/%s\n' "${missing[@]}" >&2
  echo "(make the target depend on what makes them, e.g. through simulated_notebook in sim/CMakeLists.txt)" >&2
  exit 1
fi
echo "building '$target' alone makes all $checked files that the template prefix gets from a full build"
