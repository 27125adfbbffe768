#!/usr/bin/env python3
"""The measuring half of program_bench.sh. Subcommands:

  maptime LOG CMD...      start CMD (output to LOG), wait for its first top-level
                          window to be mapped; print "pid window milliseconds"
  snapshot PID...         print the CPU ticks and context switches of every
                          thread of the processes, with the time, as JSON
  cpu BEFORE AFTER NAME   what happened between two snapshots, per thread
  click FILE              write the click the trip is measured with
  trip FILE               the input-to-output trip in a loop recording (ms)
  tone FILE               gaps and phase jumps of a recorded 1000 Hz tone
  counters LOG [OFFSET]   the sound path's counters logged up to OFFSET and at the end
"""
import array
import json
import math
import os
import re
import select
import subprocess
import sys
import time

RATE = 11025
TONE_HZ = 1000


def samples_of(path):
    data = array.array("h")
    with open(path, "rb") as f:
        raw = f.read()
    data.frombytes(raw[: len(raw) // 2 * 2])
    if sys.byteorder != "little":
        data.byteswap()
    return data


# ---- start-up

def maptime(log, command):
    from Xlib import X, display

    d = display.Display()
    d.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
    d.sync()
    with open(log, "ab") as out:
        start = time.monotonic()
        process = subprocess.Popen(command, stdout=out, stderr=out, stdin=subprocess.DEVNULL)
    deadline = start + 20
    while time.monotonic() < deadline:
        while d.pending_events():
            event = d.next_event()
            if event.type == X.MapNotify and not event.override:
                mapped = time.monotonic()
                print(process.pid, event.window.id, "%.1f" % ((mapped - start) * 1000))
                return 0
        select.select([d.fileno()], [], [], 0.05)
    print(process.pid, 0, "nan")
    return 1


# ---- CPU

def read_task(path):
    with open(path + "/stat") as f:
        stat = f.read()
    rest = stat[stat.rindex(")") + 2:].split()
    ticks = int(rest[11]) + int(rest[12])  # utime + stime, fields 14 and 15
    with open(path + "/comm") as f:
        comm = f.read().strip()
    switches = 0
    with open(path + "/status") as f:
        for line in f:
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                switches += int(line.split()[1])
    return comm, ticks, switches


def snapshot(pids):
    result = {"time": time.monotonic(), "processes": {}}
    for pid in pids:
        tasks = {}
        try:
            whole = read_task("/proc/%s" % pid)
            for tid in os.listdir("/proc/%s/task" % pid):
                try:
                    tasks[tid] = read_task("/proc/%s/task/%s" % (pid, tid))
                except OSError:
                    pass
        except OSError:
            continue
        result["processes"][str(pid)] = {"whole": whole, "tasks": tasks}
    print(json.dumps(result))


def cpu(before_path, after_path, name):
    before = json.load(open(before_path))
    after = json.load(open(after_path))
    seconds = after["time"] - before["time"]
    hz = os.sysconf("SC_CLK_TCK")
    total_cpu, total_switches = 0.0, 0
    lines = []
    for pid, process in after["processes"].items():
        old = before["processes"].get(pid, {"whole": ["", 0, 0], "tasks": {}})
        # The process's own ticks include threads that ended in the window.
        total_cpu += (process["whole"][1] - old["whole"][1]) * 100.0 / hz / seconds
        for tid, (comm, ticks, switches) in sorted(process["tasks"].items(), key=lambda t: int(t[0])):
            _, old_ticks, old_switches = old["tasks"].get(tid, [comm, 0, 0])
            share = (ticks - old_ticks) * 100.0 / hz / seconds
            rate = (switches - old_switches) / seconds
            total_switches += switches - old_switches
            lines.append("    %-8s %-18s %6.2f %%  %7.0f switches/s" % (tid, comm, share, rate))
    print("  %-10s %6.2f %% of a core, %5.0f context switches/s (%.0f s)" % (
        name, total_cpu, total_switches / seconds, seconds))
    for line in lines:
        print(line)
    print("RESULT %s %.3f %.1f" % (name, total_cpu, total_switches / seconds))


# ---- trip

def click(path):
    # A stream's first moments can be lost while a sink wakes: silence first.
    data = array.array("h", [0] * (RATE // 5) + [20000] * 4 + [0] * (RATE // 10))
    with open(path, "wb") as f:
        f.write(data.tobytes())


def trip(path):
    s = samples_of(path)
    echoes, last = [], -(10 ** 9)
    for i, v in enumerate(s):
        if (v > 8000 or v < -8000) and i - last > RATE // 100:
            echoes.append(i)
        if v > 8000 or v < -8000:
            last = i
    # The trip is the lag most echoes share with a later echo (a rewound chunk
    # may start a second train beside the first; this ignores it).
    tolerance = RATE // 1000
    best = (0, 0.0)
    candidates = sorted({b - a for n, a in enumerate(echoes) for b in echoes[n + 1:]})
    for lag in candidates:
        matches = []
        for n, a in enumerate(echoes):
            near = [b - a for b in echoes[n + 1:] if abs(b - a - lag) <= tolerance]
            if near:
                matches.append(min(near, key=lambda x: abs(x - lag)))
        if len(matches) > best[0]:
            best = (len(matches), sum(matches) / len(matches))
    if best[0] == 0:
        print("nan %d" % len(echoes))
    else:
        print("%.1f %d" % (best[1] * 1000.0 / RATE, len(echoes)))


# ---- tone

def tone(path):
    s = samples_of(path)
    window = RATE // 200  # 5 ms
    peaks = [max(max(s[i:i + window]), -min(s[i:i + window])) for i in range(0, len(s) - window, window)]
    if not peaks:
        print("RESULT tone 0 0 0 0 0 0")
        return
    level = sorted(peaks)[len(peaks) // 2]
    quiet = [p < level / 10 for p in peaks]
    first = next((n for n, q in enumerate(quiet) if not q), len(quiet))  # before sound arrived
    gaps, gap_windows, longest, run = 0, 0, 0, 0
    for q in quiet[first:] + [False]:
        if q:
            run += 1
        elif run:
            gaps += 1
            gap_windows += run
            longest = max(longest, run)
            run = 0
    # A clean sine obeys x[n+1] = c x[n] - x[n-1]; a jump in phase breaks it.
    c = 2 * math.cos(2 * math.pi * TONE_HZ / RATE)
    limit = level / 10
    jumps, last = 0, -(10 ** 9)
    start = first * window
    for n, (a, b, d) in enumerate(zip(s[start:], s[start + 1:], s[start + 2:])):
        if abs(d - c * b + a) > limit:
            i = start + n + 1
            w = i // window
            near_gap = any(quiet[max(w - 1, 0):w + 2])
            if not near_gap and i - last > RATE // 100:
                jumps += 1
            last = i
    seconds = (len(s) - start) / RATE
    print("RESULT tone %.0f %d %.3f %.0f %d %.1f" % (
        level, gaps, gap_windows * window / RATE, longest * window * 1000 / RATE, jumps, seconds))


# ---- counters

NAMES = ("inputFramesDropped", "serverUnderruns", "outputSkips")


def counters(log, offset):
    try:
        text = open(log, errors="replace").read()
    except OSError:
        text = ""
    offset = len(text) if offset is None else offset
    for name in NAMES:
        pattern = re.compile(name + r"\D{0,4}(\d+)")
        before = [int(m.group(1)) for m in pattern.finditer(text[:offset])]
        after = [int(m.group(1)) for m in pattern.finditer(text)]
        if not after:
            print("RESULT %s nan" % name)
        else:
            print("RESULT %s %d" % (name, after[-1] - (before[-1] if before else 0)))


def main(argv):
    command = argv[1]
    if command == "maptime":
        return maptime(argv[2], argv[3:])
    if command == "snapshot":
        return snapshot(argv[2:])
    if command == "cpu":
        return cpu(argv[2], argv[3], argv[4])
    if command == "click":
        return click(argv[2])
    if command == "trip":
        return trip(argv[2])
    if command == "tone":
        return tone(argv[2])
    if command == "counters":
        return counters(argv[2], int(argv[3]) if len(argv) > 3 else None)
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv) or 0)
