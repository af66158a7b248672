#!/usr/bin/env bash
# Runs a Windows test program at 150 % scaling (LogPixels 144, which Wine 8 reads when a process
# starts) in a prefix, wineserver and screen of its own: the other tests of the session keep 100 %, and
# none takes the activation from the other's dialogs.
#   tests/win/at_150_percent.sh PROGRAM.exe [ARGS...]
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
windows_path() { local path="$1"; printf 'Z:%s' "${path//\//\\}"; }
program="$(windows_path "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")")"
shift
exec "$here/../../scripts/wine-exec" --fresh-prefix --own-display cmd /c "$(windows_path "$here/at_150_percent.cmd")" "$program" "$@"
