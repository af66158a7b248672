# Wine and Xvfb helpers shared by the scripts. Sourced, not run.
# Every process started here is remembered by its process id and stopped by it.

TESSEL_WINE="${TESSEL_WINE:-/usr/lib/wine/wine64}"
TESSEL_WINESERVER="${TESSEL_WINESERVER:-/usr/lib/wine/wineserver64}"
[ -x "$TESSEL_WINE" ] || TESSEL_WINE="$(command -v wine64 || command -v wine || true)"
[ -x "$TESSEL_WINESERVER" ] || TESSEL_WINESERVER="$(command -v wineserver64 || command -v wineserver || true)"
export TESSEL_WINE TESSEL_WINESERVER

# Quiet Wine; no Mono or Gecko installers; no menu builder, which would write menu entries and file
# types of every prefix into the Linux user's home (and costs a process at every prefix's start).
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
export WINEARCH=win64

# Starts a private X server on the first free display number; sets DISPLAY and XVFB_PID.
xvfb_start() {
  local run_dir="$1" fdfile="$1/xvfb.display"
  exec {xfd}>"$fdfile"
  Xvfb -displayfd "$xfd" -nolisten tcp -screen 0 1280x800x24 >"$run_dir/xvfb.log" 2>&1 &
  XVFB_PID=$!
  exec {xfd}>&-
  local i
  for i in $(seq 1 100); do
    [ -s "$fdfile" ] && break
    sleep 0.05
  done
  [ -s "$fdfile" ] || { echo "Xvfb did not start (see $run_dir/xvfb.log)" >&2; return 1; }
  DISPLAY=":$(tr -d '\n' <"$fdfile")"
  export DISPLAY XVFB_PID
}

xvfb_stop() {
  [ -n "${XVFB_PID:-}" ] || return 0
  kill "$XVFB_PID" 2>/dev/null || true
  wait "$XVFB_PID" 2>/dev/null || true
  XVFB_PID=
}

# Starts a persistent wineserver for a prefix in the foreground of a background job; prints its pid.
wineserver_start() {
  local prefix="$1"
  WINEPREFIX="$prefix" "$TESSEL_WINESERVER" -f -p >/dev/null 2>&1 &
  echo $!
}

# Processes started for a prefix (or any prefix under a folder): found by the WINEPREFIX in their
# environment, which only our own runs set to these private paths. One grep reads every environment
# (a process per process cost a second of CPU on each call); it runs without WINEPREFIX, so it does
# not find itself.
prefix_pids() {
  local under="$1" pattern path pid
  pattern="^WINEPREFIX=$(printf '%s' "$under" | sed 's/[][\\.*^$]/\\&/g')"
  for path in $(env -u WINEPREFIX grep -lzs -- "$pattern" /proc/[0-9]*/environ); do
    pid="${path#/proc/}"
    pid="${pid%/environ}"
    [ "$pid" = "$$" ] || echo "$pid"
  done
}

# Ends a prefix's server and every Wine process of the prefix at once (SIGKILL). Every prefix here is
# a copy that is removed afterwards, so nothing of the server's state is worth saving: a graceful end
# (wineserver -k) wrote the registry back and took about 2 s more for each prefix.
wineserver_stop() {
  local prefix="$1" pid="$2" left
  [ -n "$pid" ] || return 0
  kill -9 "$pid" $(prefix_pids "$prefix") 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  # Those that were starting while the list was read
  for left in $(prefix_pids "$prefix"); do kill -9 "$left" 2>/dev/null || true; done
}

# The template prefix of a build tree: created once (under a lock, so that parallel runs wait for
# the first), then only copied. The simulated notebook's pieces are installed into it by every
# sim/*/install-into-prefix.sh, again whenever the build has put newer files into
# BUILD/prefix-install since the last installation.
template_prefix() {
  local build="$1" template="$1/wine-template" lib
  lib="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
  mkdir -p "$build/prefix-install"
  local version
  version="$("$TESSEL_WINE" --version 2>/dev/null || echo unknown)"
  (
    flock 9
    # A new Wine would update the prefix on its first start (wineboot -u), which re-registers its own
    # WMI provider over our stand-in: build the template again instead.
    if [ "$(cat "$template/.tessel-wine-version" 2>/dev/null)" != "$version" ]; then rm -f "$template/.tessel-ready"; fi
    # The file names the folder of the server's socket under the TMPDIR of the run that made it.
    rm -f "$template/wineserver"
    if [ ! -f "$template/.tessel-ready" ]; then
      rm -rf "$template"
      echo "Creating the Wine template prefix in $template (once per build tree)..." >&2
      WINEPREFIX="$template" "$TESSEL_WINE" wineboot --init >"$build/wine-template.log" 2>&1
      # Right after the init a second services.exe may linger: wait for the prefix to go quiet.
      WINEPREFIX="$template" "$TESSEL_WINESERVER" -w
      touch -d @0 "$template/.tessel-installed"
      echo "$version" >"$template/.tessel-wine-version"
      touch "$template/.tessel-ready"
    fi
    if [ ! -f "$template/.tessel-installed" ] ||
      [ -n "$(find "$build/prefix-install" -type f -newer "$template/.tessel-installed" -print -quit)" ]; then
      echo "Installing the simulated notebook into the template prefix..." >&2
      local script
      for script in "$lib"/../../sim/*/install-into-prefix.sh; do
        [ -f "$script" ] || continue
        WINEPREFIX="$template" bash "$script" "$template" "$build" >>"$build/wine-template.log" 2>&1 ||
          { echo "$script failed (see $build/wine-template.log)" >&2; exit 1; }
      done
      WINEPREFIX="$template" "$TESSEL_WINESERVER" -w
      touch "$template/.tessel-installed"
    fi
  ) 9>"$build/wine-template.lock" || return 1
  echo "$template"
}

# A run's own prefix: hard links to the template's files (instant). Wine replaces its registry files
# by renaming, and our programs only create new files, so the template stays as it was.
prefix_copy() {
  local template="$1" dest="$2"
  rm -rf "$dest"
  cp -al "$template" "$dest"
  # Without the template's "wineserver" file the copy's server makes its socket folder under this
  # run's TMPDIR, not beside every other copy's.
  rm -f "$dest/.tessel-ready" "$dest/.tessel-installed" "$dest/.tessel-wine-version" "$dest/wineserver"
  # Registry files are rewritten on every save: give the copy its own.
  local reg
  for reg in "$dest"/*.reg; do
    cp --remove-destination "$template/$(basename "$reg")" "$reg"
  done
}
