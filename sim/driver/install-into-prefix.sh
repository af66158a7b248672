#!/usr/bin/env bash
# Installs the simulated keyboard filter driver into a Wine prefix as the kernel service HuxelSim,
# which Wine then starts before the first program of every session of that prefix (or of a copy).
# Safe to run again on a prefix that has it: the file is replaced and the service restarted.
#   install-into-prefix.sh PREFIX BUILD_DIR      (run by scripts/lib/wine.sh with WINEPREFIX set)
set -euo pipefail
prefix="$1" build="$2"
sys="$build/prefix-install/HuxelSim.sys"
drivers="$prefix/drive_c/windows/system32/drivers"
binpath='C:\windows\system32\drivers\HuxelSim.sys'
[ -f "$sys" ] || { echo "no $sys: build the windows preset first" >&2; exit 1; }

# Copy, then rename: a driver still running keeps its mapped file intact.
mkdir -p "$drivers"
cp "$sys" "$drivers/HuxelSim.sys.new"
mv -f "$drivers/HuxelSim.sys.new" "$drivers/HuxelSim.sys"

# -all alone would silence sc's own errors too.
export WINEPREFIX="$prefix" WINEDEBUG=-all,err+sc
sc() { "$TESSEL_WINE" sc "$@"; }
state() { sc query HuxelSim 2>/dev/null | sed -n 's/^ *STATE *: *[0-9]* *\([A-Z_]*\).*/\1/p'; }

wait_for() {
  local want="$1" _
  for _ in $(seq 1 50); do
    [ "$(state)" = "$want" ] && return 0
    sleep 0.1
  done
  echo "HuxelSim: state $(state), not ${want:-gone}" >&2
  return 1
}

# The first Wine program of the prefix has already started the old driver (start= auto). sc config
# does not work under Wine 8, so the service is stopped, deleted and created again.
if sc query HuxelSim >/dev/null 2>&1; then
  echo "HuxelSim: service exists (state $(state)); replacing it"
  sc stop HuxelSim >/dev/null 2>&1 || true
  wait_for STOPPED
  sc delete HuxelSim
  wait_for ""
fi
sc create HuxelSim type= kernel start= auto binPath= "$binpath"
sc start HuxelSim
[ "$(state)" = RUNNING ] || { echo "HuxelSim did not start (state: $(state))" >&2; exit 1; }
echo "HuxelSim: installed and running"
