#!/usr/bin/env bash
# Runs a Windows program under scripts/wine-exec with its windows unmanaged by Wine's X11 driver.
# Without a window manager on the test display, Wine waits about 2 s whenever a managed top-level
# window is hidden or destroyed; a test that opens a dialog per case would wait that long per case.
#   tests/win/run_unmanaged.sh PROGRAM.exe [ARGS...]
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
program="$1"
shift
"$root/scripts/wine-exec" reg add "HKCU\\Software\\Wine\\AppDefaults\\$(basename "$program")\\X11 Driver" \
  /v Managed /d N /f >/dev/null 2>&1
exec "$root/scripts/wine-exec" "$program" "$@"
