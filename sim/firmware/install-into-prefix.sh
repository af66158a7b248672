#!/usr/bin/env bash
# Installs the simulated firmware into a Wine prefix (WINEPREFIX): copies the COM server and the
# SMBIOS tables to C:\tessel-sim and registers the server as the WBEM locator's class. Safe to run
# again; run it after a `wineboot -u`, which gives the class back to Wine's provider.
#   install-into-prefix.sh PREFIX BUILD_DIR
set -euo pipefail
prefix="$1"
build="$2"
from="$build/prefix-install/firmware"
to="$prefix/drive_c/tessel-sim"
wine="${TESSEL_WINE:-wine64}"

[ -f "$from/tessel_firmware_sim.dll" ] || { echo "no $from/tessel_firmware_sim.dll: build first" >&2; exit 1; }
mkdir -p "$to"
# New files, not rewritten ones: copies of the prefix share the old ones by hard link.
cp --remove-destination "$from"/* "$to"/

WINEPREFIX="$prefix" "$wine" regsvr32 /s 'C:\tessel-sim\tessel_firmware_sim.dll'
key='HKLM\Software\Classes\CLSID\{4590F811-1D3A-11D0-891F-00AA004B2E24}\InprocServer32'
WINEPREFIX="$prefix" "$wine" reg query "$key" /ve | tr -d '\r' | grep -qi 'tessel_firmware_sim.dll' ||
  { echo "the WBEM locator class is not ours after regsvr32" >&2; exit 1; }
echo "simulated firmware installed in $to"
