#!/usr/bin/env bash
# The stress runs, in one Wine session (scripts/stress runs this through scripts/wine-session).
#   stress-session.sh OUT_DIR RECORDS REPLUG_EVERY STALL_EVERY ATTACH_CYCLES CONSOLE_CYCLES MONITOR_ROWS [ONLY]
# ONLY (records, attach, console, monitor or hostile) runs that case alone.
# Wine programs write to files, never to a pipe (Wine's services would hold it open).
set -uo pipefail
out="$1" records="$2" replug="$3" stall="$4" attach="$5" console="$6" monitor="$7" only="${8:-}"
bin=build/windows/bin
status=0
step() { echo "[stress] $*" >&2; }
wanted() { [ -z "$only" ] || [ "$only" = "$1" ]; }
run() {
  local name="$1"; shift
  scripts/wine-exec --fresh-prefix "$@" >"$out/$name.txt" 2>"$out/$name.log" || { status=1; tail -5 "$out/$name.log" >&2; }
  grep -v '^figure' "$out/$name.txt" >>"$out/$name.log" || true
}

if wanted records; then
  step "$records records at full speed against a slowed host, unplugged every $replug records"
  run records "$bin/stress_host.exe" records "$records" --replug-every "$replug" --stall-every "$stall" --stall-ms 300
fi
if wanted attach; then
  step "$attach attach and close cycles of the library"
  run attach "$bin/stress_host.exe" attach "$attach"
fi
if wanted console; then
  step "$console console disconnect and connect cycles of Tessel.exe"
  run console "$bin/stress_host.exe" console "$console"
fi
if wanted monitor; then
  step "$monitor rows through the shown monitor's log"
  run monitor "$bin/stress_host.exe" monitor "$monitor"
  tail -2 "$out/monitor.log" >&2
fi
if wanted hostile; then
  step "hostile neighbours"
  scripts/wine-exec --fresh-prefix "$bin/hostile_neighbour_tests.exe" >"$out/hostile.log" 2>&1 || status=1
  grep -E '^\[  (PASSED|FAILED)' "$out/hostile.log" >&2 || true
fi
exit "$status"
