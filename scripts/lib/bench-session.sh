#!/usr/bin/env bash
# The Windows benchmarks, in one Wine session (scripts/bench runs this through scripts/wine-session).
#   bench-session.sh OUT_DIR EVENTS STARTUP_RUNS IDLE_SECONDS
# Wine programs write to files, never to a pipe: Wine's own services inherit the output and would hold
# a pipe open until the session ends.
set -uo pipefail
out="$1" events="$2" runs="$3" idle="$4"
bin=build/windows/bin
status=0
step() { echo "[bench] $*" >&2; }

step "end-to-end latency: $events events and $events strokes per pipeline"
scripts/wine-exec "$bin/latency_bench.exe" --events "$events" --strokes "$events" --monitor 0 >"$out/latency.txt" 2>"$out/latency.log" ||
  { status=1; tail -5 "$out/latency.log" >&2; }

step "a monitor with 100 and 5,000 rows: row costs, and $((events / 4)) events per pipeline with it shown"
scripts/wine-exec "$bin/latency_bench.exe" --events 0 --strokes 0 --monitor $((events / 4)) \
  >"$out/latency-monitor.txt" 2>"$out/latency-monitor.log" || { status=1; tail -5 "$out/latency-monitor.log" >&2; }
tests/win/run_unmanaged.sh "$bin/monitor_row_bench.exe" >"$out/monitor-rows.txt" 2>"$out/monitor-rows.log" ||
  { status=1; tail -5 "$out/monitor-rows.log" >&2; }

step "start-up to the tray icon: $runs runs of each program"
scripts/wine-exec "$bin/startup_bench.exe" --runs "$runs" >"$out/startup.txt" 2>"$out/startup.log" ||
  { status=1; tail -5 "$out/startup.log" >&2; }

# Last, since Tessel.exe then runs until the session ends.
step "idle: Tessel.exe and a bare Win32 program side by side for $idle s"
scripts/wine-exec "$bin/Tessel.exe" >"$out/idle-tessel.log" 2>&1 &
scripts/wine-exec "$bin/idle_host.exe" $((idle + 600)) >"$out/idle-bare.log" 2>&1 &
pending() {
  scripts/wine-exec "$bin/huxelsim.exe" counters >"$out/counters.txt" 2>&1
  grep -q "pending requests 1," "$out/counters.txt"
}
for _ in $(seq 1 60); do pending && break; sleep 1; done
sleep 5  # start-up work done: the icon, the saved mode, the reader's request
{ echo "before:"; cat "$out/counters.txt"; } >"$out/idle.log"
python3 scripts/lib/idle_cpu.py "$idle" tessel=Tessel.exe bare=idle_host.exe >"$out/idle.txt" 2>>"$out/idle.log" ||
  { status=1; cat "$out/idle.log" >&2; }
pending && echo "reader_pending_throughout=yes" >>"$out/idle.txt" || echo "reader_pending_throughout=no" >>"$out/idle.txt"
{ echo "after:"; cat "$out/counters.txt"; } >>"$out/idle.log"
exit "$status"
