#!/usr/bin/env python3
"""CPU seconds and wake-ups of Wine processes over a stretch of idle time, read from Linux's /proc.

    idle_cpu.py SECONDS NAME=PROGRAM [NAME=PROGRAM ...]

Run inside a session of scripts/wine-session: the processes are found by the session's WINEPREFIX in
their environment and the program name in their command line. Prints one figure line:
CPU seconds (utime + stime of all threads, in clock ticks) and context switches (voluntary and
involuntary, summed over the threads: every wake-up of a thread is one) of each process, and of the
session's wineserver, which serves them all.
"""
import os
import sys
import time

TICKS = os.sysconf("SC_CLK_TCK")


def session_pids(prefix, program):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                environ = f.read().split(b"\0")
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                argv0 = f.read().split(b"\0")[0].decode(errors="replace")
        except OSError:
            continue
        # A Wine process shows its Windows path as argv[0]; the scripts that start it show "bash".
        name = argv0.replace("\\", "/").rsplit("/", 1)[-1]
        if f"WINEPREFIX={prefix}".encode() in environ and name.lower().startswith(program.lower()):
            found.append(int(entry))
    return found


def sample(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime of the whole process
    switches = 0
    threads = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
            threads += 1
        except OSError:
            pass
    return cpu, switches, threads


def main():
    seconds = float(sys.argv[1])
    prefix = os.environ["WINEPREFIX"]
    targets = {}
    for argument in sys.argv[2:]:
        name, program = argument.split("=", 1)
        pids = session_pids(prefix, program)
        if not pids:
            print(f"idle_cpu: no process {program} in this session", file=sys.stderr)
            return 1
        targets[name] = max(pids)
    servers = session_pids(prefix, "wineserver")  # wineserver64 on Debian
    if servers:
        targets["wineserver"] = max(servers)
    before = {name: sample(pid) for name, pid in targets.items()}
    time.sleep(seconds)
    after = {name: sample(pid) for name, pid in targets.items()}
    line = ["figure", "idle", f"seconds={seconds:g}", f"resolution_s={1 / TICKS:g}"]
    for name in targets:
        line.append(f"{name}_cpu_s={after[name][0] - before[name][0]:.2f}")
        line.append(f"{name}_wakeups={after[name][1] - before[name][1]}")
        line.append(f"{name}_threads={after[name][2]}")
    print("\t".join(line))
    return 0


if __name__ == "__main__":
    sys.exit(main())
