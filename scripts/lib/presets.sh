# Configuring a CMake preset from the scripts. Sourced, not run; the working folder is the source tree.

# configure_preset PRESET: `cmake --preset PRESET`. CMake refuses to change the generator of a tree:
# a tree made with Makefiles (before the presets used Ninja) is configured again from scratch.
configure_preset() {
  local preset="$1" tree
  tree="build/${preset#ci-}"
  if [ -f "$tree/CMakeCache.txt" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$tree/CMakeCache.txt"; then
    echo "$tree was made by another generator: configuring it again with Ninja" >&2
    rm -rf "$tree/CMakeCache.txt" "$tree/CMakeFiles"
  fi
  cmake --preset "$preset"
}
