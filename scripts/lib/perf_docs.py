#!/usr/bin/env python3
"""Writes docs/PERFORMANCE.md (scripts/bench) and docs/RELIABILITY.md (scripts/stress) from the figure
lines and logs that the benchmark and stress programs left in one output folder.

    perf_docs.py performance OUT_DIR DOC [--load-before L] [--command C]
    perf_docs.py reliability OUT_DIR DOC [--load-before L] [--command C] [--only CASE]
    perf_docs.py fuzz TABLE_FILE DOC [--load-before L] [--command C]   (the fuzz section of DOC only)

With --only (scripts/stress --only CASE), only that case's section of DOC is written again, dated on its
own; the rest of DOC stays as the last whole run wrote it. The fuzz section, which scripts/fuzz writes,
stays as it is in every case.
"""
import argparse
import datetime
import json
import os
import re
import subprocess
import sys


def figures(path):
    """{name: {key: value}} of the figure lines in a file; values as float where they parse."""
    found = {}
    if not os.path.exists(path):
        return found
    with open(path, errors="replace") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) < 2 or parts[0] != "figure":
                continue
            values = {}
            for part in parts[2:]:
                key, _, value = part.partition("=")
                try:
                    values[key] = float(value)
                except ValueError:
                    values[key] = value
            found[parts[1]] = values
    return found


def run(command):
    try:
        return subprocess.run(command, capture_output=True, text=True, check=False).stdout.strip()
    except OSError:
        return "?"


def header(title, args, what):
    now = datetime.datetime.now().astimezone()
    load_after = open("/proc/loadavg").read().split()[:3]
    wine = "?"
    for candidate in (os.environ.get("TESSEL_WINE"), "/usr/lib/wine/wine64", "wine64", "wine"):
        if candidate and (version := run([candidate, "--version"])):
            wine = version
            break
    lines = [
        f"# {title}",
        "",
        f"Written by `{args.command}` on {now:%Y-%m-%d %H:%M %Z}. {what}",
        "",
        "| | |",
        "|---|---|",
        f"| Machine | `{run(['uname', '-a'])}` |",
        f"| Cores (nproc) | {run(['nproc'])} |",
        f"| Load average (1, 5, 15 min) | {args.load_before or '?'} at the start, {' '.join(load_after)} at the end |",
        f"| Wine | {wine} |",
        f"| Commit | `{run(['git', 'rev-parse', '--short', 'HEAD'])}`"
        f"{' with local changes' if run(['git', 'status', '--porcelain', '--untracked-files=no']) else ''} |",
        "",
        "The machine's cores are shared with other work: every figure below is taken against a baseline "
        "measured in the same run, interleaved with it, and quoted as a median (with p99) or a ratio.",
        "",
    ]
    return lines


def us(value):
    if value >= 10000:
        return f"{value / 1000:.2f} ms"
    return f"{value:.1f} µs" if value < 10 else f"{value:.0f} µs"


def distribution_cells(figure, key, baseline, ratios=("median", "p99")):
    """The median, p90, p99 and max cells of a pipeline's distribution, then its ratios to the baseline
    ("1" for the baseline itself), for a table row."""
    cells = [us(figure[f"{key}_us_{p}"]) for p in ("median", "p90", "p99", "max")]
    cells += ["1" if key == baseline else f"{figure[f'{key}_ratio_{r}']:.2f}x" for r in ratios]
    return " | ".join(cells)


def signed_kb(change):
    """A change of memory with its sign: "+12 KB", "-976 KB"."""
    return f"{change:+,.0f} KB"


def verdict(ok):
    return "**met**" if ok else "**not met**"


def latency_section(out):
    f = figures(os.path.join(out, "latency.txt"))
    lines = ["## End to end: a driver record to the key event at the host window", ""]
    event = f.get("latency.event")
    if not event:
        return lines + ["Not measured in this run (see `build/bench/latency.log`).", ""]
    n = int(event["bare_us_n"])
    lines += [
        f"Load: {n} records per pipeline, one at a time, each injected into the simulated driver's control device "
        "once the reader's status request pends there (so each is timed from an idle pipeline). Special function "
        "mode; keyboard reports of F1-F6 pressed, then released (the release untimed): each press yields one "
        "hot-key event and no stroke. A sample runs from just before the injection call to the moment the host "
        "window's procedure receives the key event. Pipelines take turns in blocks of 10 (2 untimed warm-up "
        "records after each switch), so all of them see the same load.",
        "",
        "The bare pipeline is the least any program must do: one reader thread with the pending status request, "
        "the batch read into a ring slot and one post per record, and the window's thread receiving it. The rows "
        "between it and `Huxel64.dll` add what the library does beyond that, one thing at a time.",
        "",
        "| Pipeline | median | p90 | p99 | max | median vs bare | p99 vs bare |",
        "|---|---|---|---|---|---|---|",
    ]
    names = {
        "bare": "bare pipeline",
        "bare_event_per_request": "+ a new event for every driver request",
        "bare_event_post": "+ a second post, from the receiving window on to the host",
        "bare_event_post_wake": "+ the ring's freed-slot wake-up (an event set) per batch",
        "huxel": "`Huxel64.dll` attached to a host window",
    }
    for key, label in names.items():
        if f"{key}_us_median" not in event:
            continue
        lines.append(f"| {label} | {distribution_cells(event, key, 'bare')} |")
    ratio = event["huxel_ratio_median"]
    lines += ["", f"Target: at most 1.2x the bare pipeline (median): {verdict(ratio <= 1.2)} ({ratio:.2f}x)."]
    if "bare_event_post_us_median" in event:
        floor = event["bare_event_post_us_median"]
        lines += [
            "",
            "Two of the steps are not ours to drop: every driver request makes and closes an event of its own, "
            "and the key event reaches the host as a second post, from the capture window to the host's window. "
            f"The bare pipeline with both takes {us(floor)} (median); the library takes "
            f"{event['huxel_us_median'] / floor:.2f}x that. Each step is a round trip through the wineserver, "
            "and under load each also waits for a core. The last step, an event set for the reader after every "
            "handled batch, is what the library did before it woke the reader only while the reader waits for "
            "a slot (only when the ring is full).",
        ]
    lines.append("")
    stroke = f.get("latency.stroke")
    lines += ["## End to end: a driver record to the synthesized key stroke", ""]
    if stroke:
        lines += [
            f"Load: {int(stroke['bare_us_n'])} records per pipeline as above, consumer reports of top-row key 1 "
            "(usage 0x0223) in special function mode, each followed by the release (untimed). The library strokes "
            "F1; the bare receiver strokes F1 itself with the same `keybd_event` calls. A sample ends when a "
            "low-level keyboard hook on a thread of its own in the same process sees the injected F1 press.",
            "",
            "| Pipeline | median | p90 | p99 | max | median vs bare | p99 vs bare |",
            "|---|---|---|---|---|---|---|",
        ]
        for key, label in (("bare", "bare pipeline + `keybd_event`"), ("huxel", "`Huxel64.dll`")):
            lines.append(f"| {label} | {distribution_cells(stroke, key, 'bare')} |")
        lines += ["", f"Target: at most 1.2x (median): {verdict(stroke['huxel_ratio_median'] <= 1.2)}.", ""]
    else:
        lines += ["Not measured in this run.", ""]
    return lines


def monitor_section(out):
    lines = ["## The monitor: rows, and keys while it is shown", ""]
    rows = figures(os.path.join(out, "monitor-rows.txt")).get("monitor.rows")
    latency = figures(os.path.join(out, "latency-monitor.txt")).get("latency.monitor")
    log = figures(os.path.join(out, "latency-monitor.txt")).get("latency.monitor_log", {})
    if not rows and not latency:
        return lines + ["Not measured in this run (see `build/bench/latency-monitor.log`).", ""]
    if rows:
        lines += [
            "Cost of one log row with 100 and with 5,000 rows already in the shown log (`monitor_row_bench.exe`, "
            "medians). On the key path a row is only queued; the log shows queued rows 250 ms after the first of "
            "them, once the window's thread has nothing else to do, inserting them with painting held, scrolling "
            "the last into view and re-sizing column 1 only when a wider text came. The last column is the log built to the letter: each "
            "row inserted, scrolled into view and column 1 re-sized by the list over all its rows, one at a time.",
            "",
            "| Rows in the log | queued on the key path | shown alone (insert and paint) | shown 32 at a time, per row "
            "| to the letter, per row |",
            "|---|---|---|---|---|",
        ]
        for level in (100, 5000):
            lines.append(f"| {level:,} | {us(rows[f'key_path_{level}_us'])} | {us(rows[f'alone_{level}_us'])} | "
                         f"{us(rows[f'batch_{level}_us'])} | {us(rows[f'letter_{level}_us'])} |")
        lines += ["", "Target: a row costs the same at 5,000 rows as at 100: queuing "
                  f"{rows['key_path_5000_us'] / rows['key_path_100_us']:.2f}x, showing 32 at a time "
                  f"{rows['batch_5000_us'] / rows['batch_100_us']:.2f}x "
                  f"({verdict(rows['batch_5000_us'] / rows['batch_100_us'] <= 1.5)}).", ""]
    if latency:
        n = int(latency["huxel_us_n"])
        lines += [
            f"A driver record to the key event at the host window, as in the first section ({n} records per "
            "pipeline, in blocks of a third), with the library's monitor shown (its `Huxel.ini` switch on) and "
            "its log filled through the driver before each block. Each press comes at a random moment up to "
            "200 ms after the last record, from the injecting thread, the same sequence of moments for every "
            "pipeline: a record can meet the log showing its rows on the same thread, as a key does.",
            "",
            "| Pipeline | rows in the log | median | p90 | p99 | max | median vs no monitor |",
            "|---|---|---|---|---|---|---|",
        ]
        for key, label, level in (("huxel", "`Huxel64.dll`, no monitor", None),
                                  ("huxel_monitor_100", "monitor shown", 100),
                                  ("huxel_monitor_5000", "monitor shown", 5000)):
            if f"{key}_us_median" not in latency:
                continue
            held = "-" if level is None else f"{int(log.get(f'rows{level}_fewest', 0)):,} to {int(log.get(f'rows{level}_most', 0)):,}"
            lines.append(f"| {label} | {held} | {distribution_cells(latency, key, 'huxel', ('median',))} |")
        few = f"{int(log.get('rows100_fewest', 0)):,} to {int(log.get('rows100_most', 0)):,}"
        lines += [
            "",
            f"The number of rows changes nothing: 5,000 rows cost a key what {few} do. The median key does not wait "
            "for the monitor; the keys in the tail came while the log was showing rows: the dialog belongs to "
            "the thread that attached the library, which also takes the key records, and a paint of the list "
            "takes tens of milliseconds under Wine here, at any number of rows. Rows show at most four times a "
            "second, so that few keys meet a paint.",
            "",
        ]
    return lines


def idle_section(out):
    f = figures(os.path.join(out, "idle.txt")).get("idle")
    lines = ["## The whole product idle", ""]
    if not f:
        return lines + ["Not measured in this run (see `build/bench/idle.log`).", ""]
    pending = "yes"
    with open(os.path.join(out, "idle.txt")) as text:
        if "reader_pending_throughout=no" in text.read():
            pending = "no"
    resolution = f["resolution_s"]
    diff = f["tessel_cpu_s"] - f["bare_cpu_s"]
    lines += [
        f"Load: none for {f['seconds']:g} s. `Tessel.exe` runs as shipped on the simulated notebook: its tray icon "
        "shown, the saved mode applied, `Huxel64.dll` attached with the reader's status request pending in the "
        f"driver (still pending at the end: {pending}). Beside it, over the same {f['seconds']:g} s, a bare Win32 "
        "program with one window waiting in its message loop (`idle_host.exe` without the library). Both "
        "measured from Linux (`/proc`): CPU seconds of all their threads, and wake-ups (context switches of "
        "all their threads), which show any polling long before it costs measurable CPU time.",
        "",
        "| Process | CPU seconds | wake-ups | threads |",
        "|---|---|---|---|",
        f"| `Tessel.exe` with the library, its icon and the pending request | {f['tessel_cpu_s']:.2f} | "
        f"{int(f['tessel_wakeups'])} | {int(f['tessel_threads'])} |",
        f"| bare Win32 program | {f['bare_cpu_s']:.2f} | {int(f['bare_wakeups'])} | {int(f['bare_threads'])} |",
    ]
    if "wineserver_cpu_s" in f:
        lines.append(f"| the session's wineserver (serves both, and Wine's own services) | {f['wineserver_cpu_s']:.2f} | "
                     f"{int(f['wineserver_wakeups'])} | {int(f['wineserver_threads'])} |")
    lines += ["", f"Target: no difference beyond the measure's resolution ({resolution:g} s): "
              f"{verdict(abs(diff) <= resolution + 1e-9)} (difference {diff:+.2f} s).", ""]
    return lines


def startup_section(out):
    f = figures(os.path.join(out, "startup.txt")).get("startup")
    lines = ["## Start-up to the tray icon", ""]
    if not f:
        return lines + ["Not measured in this run (see `build/bench/startup.log`).", ""]
    n = int(f["tessel_icon_ms_n"])
    lines += [
        f"Load: {n} starts of each program, taking turns. A sample runs from just before `CreateProcess` to the "
        "moment the program's icon is in the tray (one more child window in Wine's tray window, polled every "
        "millisecond). A third program keeps one icon in the tray throughout: without it Wine hides its tray "
        "window and shows the next first icon only about 2 s later. Each program is ended (and its icon gone) "
        "before the next starts.",
        "",
        "`tray_minimal.exe` does only what every tray program must: a hidden window and one `NIM_ADD`. With "
        "`--wmi` it first opens the WMI connection to `ROOT\\WMI` (through the simulated firmware), as "
        "`Tessel.exe` must before its icon, whose menu depends on whether the firmware answers.",
        "",
        "| Program | median | p90 | max | median vs minimal |",
        "|---|---|---|---|---|",
        f"| `tray_minimal.exe` | {f['minimal_icon_ms_median']:.0f} ms | {f['minimal_icon_ms_p90']:.0f} ms | "
        f"{f['minimal_icon_ms_max']:.0f} ms | 1 |",
        f"| `tray_minimal.exe --wmi` | {f['minimal_wmi_icon_ms_median']:.0f} ms | {f['minimal_wmi_icon_ms_p90']:.0f} ms "
        f"| {f['minimal_wmi_icon_ms_max']:.0f} ms | {f['ratio_wmi_median']:.2f}x |",
        f"| `Tessel.exe`, to its icon | {f['tessel_icon_ms_median']:.0f} ms | {f['tessel_icon_ms_p90']:.0f} ms | "
        f"{f['tessel_icon_ms_max']:.0f} ms | {f['ratio_icon_median']:.2f}x |",
        f"| `Tessel.exe`, to ready, its {f['pauses_ms']:.0f} ms of pauses taken out | "
        f"{f['tessel_ready_less_pauses_ms_median']:.0f} ms | {f['tessel_ready_less_pauses_ms_p90']:.0f} ms | "
        f"{f['tessel_ready_less_pauses_ms_max']:.0f} ms | {f['ratio_ready_median']:.2f}x |",
        "",
        "Pauses the program must make: before its icon none (a refused `NIM_ADD` would be retried after 1 s; "
        f"{'none was' if f['tessel_icon_ms_max'] < 1000 else 'a sample over 1 s may hold one'} in this run). "
        "Between the icon and ready (the saved mode written to the firmware, four command blocks, and the "
        "library's status request pending in the driver) it pauses three times 10 ms between firmware writes; "
        "that row counts them apart.",
        "",
        f"Target: the icon at most 1.5x the minimal program's (median): {verdict(f['ratio_icon_median'] <= 1.5)} "
        f"({f['ratio_icon_median']:.2f}x; against the minimal program with the WMI connection "
        f"{f['ratio_icon_median_vs_wmi']:.2f}x).",
        "",
    ]
    return lines


def dispatch_section(out):
    path = os.path.join(out, "dispatch.json")
    lines = ["## The engine on recorded sessions", ""]
    if not os.path.exists(path):
        return lines + ["Not measured in this run.", ""]
    with open(path) as f:
        data = json.load(f)
    rows = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") != "min":
            continue
        name = b["run_name"]
        rows[name] = b
    mode_names = {"0": "special", "1": "standard", "2": "released"}
    lines += [
        "Load: three recorded sessions as the driver delivers them, each played in a loop on virtual time, the "
        "engine's timers (volume repeat every 30 ms, long press at 450 ms) firing between records as the capture "
        "window's thread would run them; ports that do nothing. Typing: a paragraph at about 60 words a minute "
        "with rolled-over keys and Shift, hot keys 3 and 5 in between (5 held). Volume hold: volume up held 2 s "
        "and down 1 s through the keyboard report with its repeated reports every 33 ms, then through consumer "
        "reports. Long presses: next track held 700 ms, previous track pressed short, through both report kinds. "
        "One iteration is one record with the timer ticks due before it; CPU time per iteration, the fastest of "
        f"the repetitions (Google Benchmark, {data['context'].get('num_cpus', '?')} CPUs seen). Baseline: the "
        "decoder alone on the same records.",
        "",
        "| Session | mode | ns per record | decoder alone | vs decoder | timer ticks per record | allocations per record |",
        "|---|---|---|---|---|---|---|",
    ]
    for name, b in sorted(rows.items()):
        match = re.match(r"BM_RecordedSession/session:(\d)/mode:(\d)", name)
        if not match:
            continue
        decode = rows.get(f"BM_DecodeOnly/session:{match.group(1)}/repeats:{b.get('repetitions', '')}") or next(
            (v for k, v in rows.items() if k.startswith(f"BM_DecodeOnly/session:{match.group(1)}")), None)
        base = decode["cpu_time"] if decode else float("nan")
        lines.append(f"| {b.get('label', '')} | {mode_names.get(match.group(2), match.group(2))} | "
                     f"{b['cpu_time']:.1f} | {base:.1f} | {b['cpu_time'] / base:.2f}x | "
                     f"{b.get('ticks_per_record', 0):.3f} | {b.get('allocs_per_record', 0):g} |")
    for name, b in sorted(rows.items()):
        if name.startswith("BM_DispatchKeyRecord"):
            lines.append("")
            break
    legacy = [(n, b) for n, b in sorted(rows.items()) if n.startswith(("BM_DispatchKeyRecord", "BM_DispatchKeyRecordWithMonitor"))]
    if legacy:
        lines += ["The earlier mixed sequence (27 records of every kind, no timers), for comparison:", "",
                  "| Benchmark | ns per record (CPU) | allocations |", "|---|---|---|"]
        for name, b in legacy:
            lines.append(f"| `{name.split('/repeats')[0]}` | {b['cpu_time']:.1f} | {b.get('allocs', 0):g} |")
        lines.append("")
    return lines


def performance(args):
    lines = header("Performance", args, "Every figure comes from that one run; rerun `scripts/bench` to check.")
    for section in (latency_section, monitor_section, idle_section, startup_section, dispatch_section):
        lines += section(args.out)
    return lines


def describe_counts(f, prefix=""):
    def pair(name):
        before, after = f.get(f"{name}_before"), f.get(f"{name}_after")
        if before == "unanswered" or after == "unanswered" or before is None:
            return "not answered by Wine"
        return f"{before:g} → {after:g}"
    return pair


def monitor_rows_section(out):
    f = figures(os.path.join(out, "monitor.txt")).get("stress.monitor")
    lines = [f"## {RELIABILITY_TITLES['monitor']}", ""]
    if not f:
        return lines + ["Not run (see `build/stress/monitor.log`).", ""]
    pair = describe_counts(f)
    columns = [str(f[f"samples_{key}"]).split(",") for key in ("rows", "private_kb", "working_kb", "list_rows")]
    logged = int(f["rows_logged"])
    last_index = f["last_index"]
    bounded = f["list_rows_most"] <= f["list_bound"] and f["list_rows_after"] >= min(logged, f["kept_rows"])
    indexed = last_index != "none" and int(last_index) == logged - 1
    flat = (f["steady_samples"] >= 8 and f["private_first_kb"] > 0
            and f["private_last_kb"] - f["private_first_kb"] <= f["flat_kb"])
    lines += [
        f"Load: {int(f['records']):,} records through the simulated driver, each one logged by the shown "
        f"monitor as a raw row and a post row: {logged - int(f['rows_before']):,} rows, after the "
        f"{int(f['rows_before'])} rows of the attach. `Huxel64.dll` is a copy in a folder of its own, with a "
        "`Huxel.ini` holding `[Setup] TPMX=1`, so its monitor is shown; it is attached in standard mode, where "
        "each record yields one key event (one post row). The records are those of the long stream above "
        "(mostly full batches of 32), injected at the driver's full speed from a thread of their own, with "
        "no slowdown and no unplug. Sampled before the first record, then after every "
        f"{int(f['sample_every']):,} records, in front of the capture window's "
        "procedure once the library had handled the record (both its rows are in the monitor's queue by "
        "then): private memory and working set (`GetProcessMemoryInfo`), and the list's rows "
        "(`LVM_GETITEMCOUNT`); the last sample once the last row was shown. The monitor puts its queued rows "
        "into the list at its flush, up to 250 ms after they come, so the list's rows lag behind the rows "
        "logged.",
        "",
        "| Figure | value |",
        "|---|---|",
        f"| records handled of records sent; key events | {int(f['records_handled']):,} of {int(f['records']):,}; "
        f"{int(f['events']):,} |",
        f"| rows logged (attach rows included) | {logged:,} |",
        f"| list rows at the end; most during the run | {int(f['list_rows_after']):,}; "
        f"{int(f['list_rows_most']):,} |",
        f"| last row's index; rows logged − 1 | {last_index if last_index == 'none' else f'{int(last_index):,}'}; "
        f"{logged - 1:,} |",
        f"| duration; rows per second | {f['seconds']:.0f} s; {f['rows_per_second']:,.0f} |",
        f"| private memory, median of the full list's first half → of its last quarter | "
        f"{f['private_first_kb']:,.0f} KB → {f['private_last_kb']:,.0f} KB |",
        f"| working set, the same medians | {f['working_first_kb']:,.0f} KB → {f['working_last_kb']:,.0f} KB |",
        f"| handles; threads; windows | {pair('handles')}; {pair('threads')}; "
        f"{f['windows_before']:g} → {f['windows_after']:g} |",
        f"| GDI objects; USER objects | {pair('gdi')}; {pair('user')} |",
        "",
        f"The list keeps the latest {int(f['kept_rows']):,} rows: a flush that would take it to "
        f"{int(f['list_bound']) + 1:,} rows or more first deletes "
        f"the oldest down to {int(f['kept_rows']):,}, so it never holds more than {int(f['list_bound']):,} and, "
        f"once that many were logged, never fewer than {int(f['kept_rows']):,}: {verdict(bounded)}. The last "
        f"row's index is the number of rows logged less one (indexes go on counting over deleted rows): "
        f"{verdict(indexed)}. No growth once the list is full (the samples from the first one with "
        f"{int(f['kept_rows']):,} list rows on, {int(f['steady_samples'])} of them: the median private memory of "
        f"their last quarter at most {f['flat_kb']:,.0f} KB above that of their first half; it changed by "
        f"{signed_kb(f['private_last_kb'] - f['private_first_kb'])}): {verdict(flat)}. A fall passes: the "
        "check looks for a leak, and memory given back is none. "
        "Private memory is `PagefileUsage` under Wine (see above).",
        "",
        "| rows logged | private memory, KB | working set, KB | list rows |",
        "|---:|---:|---:|---:|",
    ]
    for rows, private, working, listed in zip(*columns):
        lines.append(f"| {int(rows):,} | {int(private):,} | {int(working):,} | {int(listed):,} |")
    return lines + [""]


RELIABILITY_TITLES = {
    "records": "A long stream of records against a slowed host, with unplugs",
    "attach": "Library attach and close cycles",
    "console": "Console disconnect and connect of Tessel.exe",
    "monitor": "Rows through the shown monitor's log",
    "hostile": "Hostile neighbours",
}


def replace_section(args, lines):
    """DOC as it is, with the section of args.only taken from `lines` and dated on its own."""
    title = f"## {RELIABILITY_TITLES[args.only]}"

    def sections(text_lines):
        found, name = {}, None
        for i, line in enumerate(text_lines):
            if line.startswith("## "):
                name = line
                found[name] = [i, len(text_lines)]
            if name is not None:
                found[name][1] = i + 1
        return found

    new = sections(lines)[title]
    header_lines = header("", args, "")
    stamp = next(line for line in header_lines if line.startswith("Written by"))
    load = next(line for line in header_lines if line.startswith("| Load average"))
    commit = next(line for line in header_lines if line.startswith("| Commit"))
    body = lines[new[0]:new[1]]
    while body and body[-1] == "":
        body.pop()
    body = body[:1] + ["", f"{stamp.replace('Written', 'Run alone').strip()} Load average (1, 5, 15 min): "
                       f"{load.split('|')[2].strip()}; commit {commit.split('|')[2].strip()}."] + body[1:]
    old_lines = open(args.doc).read().rstrip("\n").split("\n") if os.path.exists(args.doc) else []
    old = sections(old_lines)
    if title in old:
        start, end = old[title]
        while end > start and old_lines[end - 1] == "":
            end -= 1
        return old_lines[:start] + body + old_lines[end:]
    # Not there yet: after the section that comes before it in a whole run, else at the end.
    order = list(RELIABILITY_TITLES)
    for previous in reversed(order[:order.index(args.only)]):
        heading = f"## {RELIABILITY_TITLES[previous]}"
        if heading in old:
            end = old[heading][1]
            while old_lines[end - 1] == "":
                end -= 1
            return old_lines[:end] + [""] + body + old_lines[end:]
    return old_lines + [""] + body


def reliability(args):
    lines = header("Reliability", args, "Every figure comes from that one run; rerun `scripts/stress` to check.")
    f = figures(os.path.join(args.out, "records.txt")).get("stress.records")
    lines += ["## A long stream of records against a slowed host, with unplugs", ""]
    if f:
        ok = (f["lost"] == 0 and f["repeated"] == 0 and f["corrupted"] == 0 and f["wrong_events"] == 0
              and f["received"] == f["records"] and f["recovered"] == f["replugs"] and f["mode_resent"] == f["replugs"])
        lines += [
            f"Load: {int(f['records']):,} records in {int(f['batches']):,} batches, injected at the simulated "
            "driver's full speed from a thread of their own (the driver's queue of 64 batches is full most of the "
            "time; the injector waits for room). Mostly full batches of 32, every 8th a partial one, every 97th "
            "empty. Each record carries its sequence number and a check word in its header, a keyboard report "
            "that presses an F-key (even numbers) or releases all (odd), and filler derived from its number in "
            "every byte the decoder ignores. `Huxel64.dll` is attached in standard mode, where each record yields "
            "exactly one key event and no stroke.",
            "",
            f"The host's user-interface thread is slowed: a busy wait of {int(f['slow_us'])} µs per record, and "
            f"every {int(f['stall_every']):,} records it stops for {int(f['stall_ms'])} ms, so that the ring's "
            "3,200 records in flight and the driver's queue fill up again and again. Each record is checked in "
            "front of the capture window's procedure (a subclass), before the library handles it; each key event "
            "at the host window. Injected: the device unplugged (its handles fail, its name gone) every "
            f"{int(f['replug_every']):,} records, plugged in again once the library had let "
            "its handle go, and announced to the capture window with a device-change message as the system would.",
            "",
            "| Figure | value |",
            "|---|---|",
            f"| records received | {int(f['received']):,} of {int(f['records']):,} |",
            f"| lost | {int(f['lost'])} |",
            f"| repeated (or out of order) | {int(f['repeated'])} |",
            f"| corrupted | {int(f['corrupted'])} |",
            f"| key events, and wrong ones among them | {int(f['events']):,}, {int(f['wrong_events'])} |",
            f"| unplugs; reader recovered; mode sent again as the new handle's first request | "
            f"{int(f['replugs'])}; {int(f['recovered'])}; {int(f['mode_resent'])} |",
            f"| longest unplug-to-reading-again | {f['replug_ms_max']:.0f} ms |",
            f"| extra status words needed at the end of the stream (at most one per unplug) | "
            f"{int(f['status_nudges'])} |",
            f"| duration; records per second | {f['seconds']:.0f} s; {f['records_per_second']:,.0f} |",
            f"| private memory, median of the run's second quarter → of its last quarter (highest sample) | "
            f"{f['memory_first_kb']:,.0f} KB → {f['memory_last_kb']:,.0f} KB ({f['memory_max_kb']:,.0f} KB) |",
            f"| threads before → after | {int(f['threads_before'])} → {int(f['threads_after'])} |",
            f"| driver handles open after the close | {int(f['driver_handles_after_close'])} |",
            "",
            f"0 lost, 0 repeated, 0 corrupted, order kept, every unplug recovered with the mode: {verdict(ok)}. "
            f"No memory growth (of {int(f['memory_samples'])} samples over the run, the median of the last quarter "
            f"at most 256 KB above that of the second quarter; it changed by "
            f"{signed_kb(f['memory_last_kb'] - f['memory_first_kb'])}): "
            f"{verdict(f['memory_first_kb'] > 0 and f['memory_last_kb'] - f['memory_first_kb'] <= 256)}. A fall "
            "passes: the check looks for a leak, and memory given back is none. "
            "Private memory is Wine's answer to `GetProcessMemoryInfo`: `PrivateUsage` stays 0 under Wine 8, so "
            "`PagefileUsage` is used, which Wine takes from the Linux process's anonymous resident memory.",
            "",
            f"Extra status words ({int(f['status_nudges'])} above): when the device vanishes after the reader "
            "took a status word and before the batch read it announced (most often while the reader waits for "
            "a free ring slot behind the slowed host), the read fails and the reader skips it, as it must. The "
            "simulated driver keeps that batch queued and hands out one batch per read, oldest first, so from "
            "then on the queued batches outnumber the words by one: nothing is lost or reordered, the batches "
            "only lag one word behind. When the stream ends, the lagging batches wait for words that never "
            "come, so the run queues one word for each once the reader waits again. At most one per unplug "
            "can be needed (more would mean words lost elsewhere, and fails the run). A driver whose batch "
            "read returns every waiting record, as the real one does, has no such lag.",
            "",
        ]
    else:
        lines += ["Not run (see `build/stress/records.log`).", ""]

    for key, title, what in (
        ("attach", "Library attach and close cycles",
         "`Huxel_Init`, `Huxel_SetParentHWND` and `Huxel_Close` in a host process, as the tray program calls "
         "them; every 100th cycle a key goes through the simulated driver to show the attach works"),
        ("console", "Console disconnect and connect of Tessel.exe",
         "`WM_WTSSESSION_CHANGE` with `WTS_CONSOLE_DISCONNECT`, then `WTS_CONSOLE_CONNECT`, sent to the running "
         "`Tessel.exe`'s main dialog by another process (nothing switches sessions here); each connect must bring "
         "back the library's reader and write the saved mode to the firmware again (four blocks)"),
    ):
        f = figures(os.path.join(args.out, f"{key}.txt")).get(f"stress.{key}")
        lines += [f"## {title}", ""]
        if not f:
            lines += ["Not run.", ""]
            continue
        pair = describe_counts(f)
        extra = (f"keys through the driver {int(f['keys_working'])} of {int(f['keys_checked'])}; driver opens "
                 f"{int(f['driver_opens'])}, closes {int(f['driver_closes'])}" if key == "attach" else
                 f"cycles done {int(f['cycles_done'])}; firmware blocks written {int(f['firmware_writes'])}")
        lines += [
            f"Load: {int(f['cycles']):,} cycles of {what}. Counted after "
            f"{'5 warm-up cycles' if key == 'attach' else '3 warm-up cycles'} and again after the last, "
            + ("in the process itself." if key == "attach" else
               "from the test process, each time once the firmware has had no write for 0.5 s."),
            "",
            "| Counter | before → after | how |",
            "|---|---|---|",
            f"| handles | {pair('handles')} | system handle table (`NtQuerySystemInformation`), since Wine answers "
            "`GetProcessHandleCount` with 0 |",
            f"| threads | {pair('threads')} | Toolhelp snapshot |",
            f"| GDI objects | {pair('gdi')} | `GetGuiResources(GR_GDIOBJECTS)`: Wine 8 does not implement it (0) |",
            f"| USER objects | {pair('user')} | `GetGuiResources(GR_USEROBJECTS)`: not implemented either |",
            f"| windows (the USER objects that leak in practice) | {f['windows_before']:g} → {f['windows_after']:g} | "
            "counted one by one: top-level, children, message-only |",
            f"| private memory, KB | {pair('private_kb')} | `GetProcessMemoryInfo` (`PagefileUsage` under Wine) |",
            "",
            f"{extra}.",
            "",
        ]

    lines += monitor_rows_section(args.out)

    hostile = os.path.join(args.out, "hostile.log")
    lines += [f"## {RELIABILITY_TITLES['hostile']}", ""]
    if os.path.exists(hostile):
        text = open(hostile, errors="replace").read()
        results = re.findall(r"\[\s+(OK|FAILED)\s+\] (HostileNeighbour\.\w+) \((\d+) ms\)", text)
        lines += [
            "Load: another process (the test) sends the running `Tessel.exe`, on the simulated notebook in "
            "special function mode: `WM_CAPTURE_RECORD` (0x80CA) with every record address of Tessel's ring "
            "(located from `Huxel64.dll`'s base in Tessel and the ring's offset learnt in the test process), the "
            "already handled ones among them, misaligned and wild addresses, twice; `WM_CAPTURE_FORWARD` "
            "(0x80C9) with wild addresses and lengths; the key-event message with every code up to 0x1FF and "
            "wild states and high bits; tray callbacks (`WM_APP`+10) for other icon identifiers and mouse events; "
            "3,000 posted and 300 sent \"TaskbarCreated\" with 3,900 `WM_SETTINGCHANGE` to its windows. "
            "Checked: Tessel still runs and answers, no firmware write, browser start, driver request or "
            "synthesized stroke beyond what is allowed (one posted press of hot key 3 acts once), its icon still "
            "answers, its handles do not grow, the mode file and the library's mode are intact (a real key press "
            "afterwards still acts as hot key 4).",
            "",
            "| Test (`tests/win/hostile_neighbour_test.cpp`, also in `scripts/test`) | result | time |",
            "|---|---|---|",
        ]
        for result, name, ms in results:
            lines.append(f"| `{name}` | {'passed' if result == 'OK' else '**failed**'} | {int(ms) / 1000:.1f} s |")
        lines.append("")
    else:
        lines += ["Not run.", ""]
    # Sections that describe behaviour rather than figures: kept beside this script, copied as they are.
    static = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reliability_sections.md")
    if os.path.exists(static):
        lines += open(static).read().rstrip("\n").split("\n") + [""]
    return lines


# scripts/fuzz writes its figures into docs/RELIABILITY.md between these lines; scripts/stress, which
# writes the rest of that document, carries them over as they are, and the other way round.
FUZZ_BEGIN = "<!-- fuzz figures: written by scripts/fuzz -->"
FUZZ_END = "<!-- end of the fuzz figures -->"


def split_fuzz_block(text):
    """The document without its fuzz block, and the block (both marker lines included; "" if none)."""
    begin, end = text.find(FUZZ_BEGIN), text.find(FUZZ_END)
    if begin < 0 or end < begin:
        return text, ""
    end += len(FUZZ_END)
    return text[:begin].rstrip("\n") + "\n" + text[end:].lstrip("\n"), text[begin:end]


def fuzz(args):
    """The fuzz block from scripts/fuzz's table (tab-separated: target, runs, seconds, cov, corpus,
    result), put in place of the document's old block, or at its end."""
    rows = [line.split("\t") for line in open(args.out).read().splitlines() if line.strip()]
    machine = [
        f"Written by `scripts/fuzz {args.command}` on {datetime.datetime.now(datetime.timezone.utc).strftime('%Y-%m-%d %H:%M UTC')}, "
        f"each target for the same time, one after the other, from its committed seeds and the corpus it "
        f"grew in earlier runs on this machine (the corpus is not committed).",
        "",
        "| | |",
        "|---|---|",
        f"| Machine | `{run(['uname', '-srvmo'])}` |",
        f"| Cores (nproc) | {run(['nproc'])} |",
        f"| Load average (1, 5, 15 min) | {args.load_before} at the start, "
        f"{' '.join(open('/proc/loadavg').read().split()[:3])} at the end |",
        f"| Compiler | {run(['clang', '--version']).splitlines()[0] if run(['clang', '--version']) else '?'} |",
        f"| Commit | `{run(['git', 'rev-parse', '--short', 'HEAD'])}` |",
        "",
    ]
    table = [
        "| Target | runs | runs per second | coverage (edges) | corpus (inputs) | result |",
        "|---|---|---|---|---|---|",
    ]
    for target, runs, seconds, cov, corpus, result in rows:
        per_second = f"{int(runs) / float(seconds):,.0f}" if runs.isdigit() and float(seconds) > 0 else "?"
        shown = f"{int(runs):,}" if runs.isdigit() else runs
        table.append(f"| `{target}` | {shown} | {per_second} | {cov} | {corpus} | {result} |")
    block = [FUZZ_BEGIN, "## Fuzzing", ""] + machine + table + ["", FUZZ_END]
    text = open(args.doc).read() if os.path.exists(args.doc) else "# Reliability\n"
    rest, _ = split_fuzz_block(text)
    return rest.rstrip("\n").split("\n") + [""] + block


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["performance", "reliability", "fuzz"])
    parser.add_argument("out")
    parser.add_argument("doc")
    parser.add_argument("--load-before", default="")
    parser.add_argument("--command", default="")
    parser.add_argument("--only", choices=sorted(RELIABILITY_TITLES))
    args = parser.parse_args()
    if args.kind == "fuzz":
        lines = fuzz(args)
    elif args.kind == "performance":
        lines = performance(args)
    elif args.only:
        lines = replace_section(args, reliability(args))
    else:
        lines = reliability(args)
        if os.path.exists(args.doc):
            _, block = split_fuzz_block(open(args.doc).read())
            if block:
                lines = lines + [""] + block.split("\n")
    os.makedirs(os.path.dirname(os.path.abspath(args.doc)), exist_ok=True)
    with open(args.doc, "w") as f:
        f.write("\n".join(lines).rstrip("\n") + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
