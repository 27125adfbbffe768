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
  counters LOG [OFFSET [END]]  how much the sound path's counters grew between
                          the log's OFFSET and END (bytes; its end by default)
  clicktrain FILE SECONDS clicks at uneven spacings, of alternating sign, for a
                          loop whose sink is turned down (each echo is weaker)
  looptrips FILE          per click of a click train in a loop recording: its
                          time in the recording (s) and its trip (ms)
  settle BEFORE SERIES    from looptrips' lines after a stall: the trip about 5 s
                          after, and the time from which it stayed no more than
                          5 ms above BEFORE (up to a block shorter is no delay
                          left behind)
  marks FILE              the sample indices of tone_writer.py's marks in a recording
  marklags REF OUT SPACING SINCE  per mark in OUT (marks files): its time
                          less SINCE (s) and how much later it came than in REF
  lateness REF OUT NAME SPACING  how much later each mark came out than in
                          REF, on the wall clock: each a stamped recording's
                          marks, "wall:MARKS:STAMPS:START", or a tone_writer.py
                          log, "log:PATH:START"; the change from the first marks
                          to the last
  stamp OUT STAMPS        copy a recording from stdin to OUT, and append to
                          STAMPS a line "BYTES WALL_TIME" per piece it got
  clock STAMPS            how fast a stamped recording ran against the wall
                          clock, in ppm: a null sink keeps its own time, and
                          against a writer paced by the wall clock that counts
  burst FILE ON COUNT     how much of COUNT bursts of ON s of tone was played,
                          and the breaks in it (the bursts come on average as
                          fast as they play, so a player that keeps them plays
                          one unbroken tone)
"""
import array
import bisect
import json
import math
import os
import re
import select
import subprocess
import sys
import time

RATE = 11025
# One block of the program: its trip on a loop is never shorter than that.
BLOCK_MS = 512 * 1000.0 / RATE
TONE_HZ = 1000
TONE_LEVEL = 0.3 * 32767  # tone_writer.py's
# How far either side of a mark a stamped recording's offset from the wall
# clock is looked for: pieces come every 20 ms or so, and a sink losing time
# at 2000 ppm moves it by 4 ms over that.
ENVELOPE_SECONDS = 2.0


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

# A level below this (of 32767) is no tone: the tone goes in at 0.3 of full
# scale, and a recording's noise peaks at a few hundred.
NO_TONE = 1000


def tone_level(peaks):
    """The tone's level from its peaks: most of a recording may be silence (a
    server frozen for 10 s of 19), so not their median."""
    return sorted(peaks)[int(len(peaks) * 0.8)]


def tone(path):
    s = samples_of(path)
    window = RATE // 200  # 5 ms
    peaks = [max(max(s[i:i + window]), -min(s[i:i + window])) for i in range(0, len(s) - window, window)]
    if not peaks:
        print("RESULT tone 0 0 0 0 0 0")
        return
    level = tone_level(peaks)
    if level < NO_TONE:
        # No tone came at all: one gap the recording long, not none.
        seconds = len(s) / RATE
        print("RESULT tone %.0f 1 %.3f %.0f 0 %.1f" % (level, seconds, seconds * 1000, seconds))
        return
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
    # c is fitted to the recording (least squares): with the inverter on, the
    # tone comes out at another frequency.
    start = first * window
    part = s[start:start + 60 * RATE]
    num = sum((a + d) * b for a, b, d in zip(part, part[1:], part[2:]))
    den = sum(b * b for b in part[1:-1])
    c = num / den if den else 2 * math.cos(2 * math.pi * TONE_HZ / RATE)
    # A tenth of the level, or well above the recording's own noise.
    residual = sorted(abs(d - c * b + a) for a, b, d in zip(part, part[1:], part[2:]))
    noise = residual[len(residual) // 2] / 0.6745 if residual else 0
    limit = max(level / 10, 6 * noise)
    jumps, last = 0, -(10 ** 9)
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


def counters(log, offset, end=None):
    try:
        text = open(log, errors="replace").read()
    except OSError:
        text = ""
    offset = len(text) if offset is None else offset
    text = text if end is None else text[:end]
    for name in NAMES:
        pattern = re.compile(name + r"\D{0,4}(\d+)")
        before = [int(m.group(1)) for m in pattern.finditer(text[:offset])]
        after = [int(m.group(1)) for m in pattern.finditer(text)]
        if not after:
            print("RESULT %s nan" % name)
        else:
            print("RESULT %s %d" % (name, after[-1] - (before[-1] if before else 0)))


# ---- the trip through a stall: a click train in a loop
#
# The loop's sink is turned down by 12 dB, so a click's echo comes back a
# quarter as strong and dies out after a few rounds instead of piling up; a
# click and its first echo are told apart by level, clicks of one train by
# sign and by their uneven spacing (a trip longer than the spacing cannot pass
# for a steady short one).

SPACINGS = (0.40, 0.52, 0.46, 0.61, 0.37, 0.55, 0.43, 0.64, 0.49, 0.58)


def clicktrain(path, seconds):
    data = array.array("h", [0] * int(RATE * 0.2))
    k = 0
    while len(data) < seconds * RATE:
        sign = 1 if k % 2 == 0 else -1
        data.extend([sign * 32000] * 4)
        data.extend([0] * (int(SPACINGS[k % len(SPACINGS)] * RATE) - 4))
        k += 1
    with open(path, "wb") as f:
        f.write(data.tobytes())


def events(s, threshold):
    """(index, signed peak) of each burst above threshold, a new one after 3 ms
    quiet (a click lasts 0.4 ms); its index is where it first reached half its
    peak."""
    found, last = [], -(10 ** 9)
    span = RATE * 2 // 1000
    for i, v in enumerate(s):
        if v > threshold or v < -threshold:
            if i - last > RATE * 3 // 1000:
                piece = s[i:i + span]
                peak = max(piece, key=abs)
                onset = next(k for k, x in enumerate(piece) if abs(x) * 2 >= abs(peak))
                found.append((i + onset, peak))
            last = i
    return found


def looptrips(path):
    s = samples_of(path)
    if not s:
        return
    # Clicks come in at a quarter of full scale, their echoes at a sixteenth;
    # the second echo (1/64) stays below the threshold.
    loudest = max(max(s), -min(s))
    found = events(s, loudest / 10)
    clicks = [(i, p) for i, p in found if abs(p) > loudest / 2]
    echoes = [(i, p) for i, p in found if abs(p) <= loudest / 2]
    for i, p in clicks:
        echo = next((j for j, q in echoes if j > i + RATE * 3 // 1000 and (q > 0) == (p > 0)), None)
        if echo is None or echo - i > 2 * RATE:
            print("%.3f nan" % (i / RATE))
        else:
            print("%.3f %.1f" % (i / RATE, (echo - i) * 1000.0 / RATE))


def settle(before, lines, at=5.0, within=5.0):
    """lines: "seconds-after-resume trip" pairs. Prints the trip at `at` s (the
    median of the clicks in [at, at + 1.5]) and the time from which every trip
    stayed no more than `within` ms above `before` (nan when it never did): a
    stall that leaves the trip shorter than it was leaves no delay behind. No
    more than a block shorter, though, and for three clicks at least: a trip
    shorter still, or one that comes once, may be an echo of another click,
    read while the real trip is longer than the clicks' spacing."""
    series = [(float(a), float(b)) for a, b in (line.split() for line in lines if line.strip())]
    near = sorted(t for s, t in series if at <= s <= at + 1.5 and not math.isnan(t))
    trip_at = near[len(near) // 2] if near else float("nan")
    back = float("nan")
    for n in range(len(series)):
        rest = series[n:]
        if len(rest) >= 3 and all(not math.isnan(t) and -BLOCK_MS <= t - before <= within for _, t in rest):
            back = series[n][0]
            break
    print("%.1f %.1f" % (trip_at, back))


# ---- marks in the tone: how much later each piece of tone came out

def window_peaks(s, window):
    return [max(max(s[i:i + window]), -min(s[i:i + window])) for i in range(0, len(s) - window, window)]


def marks(path):
    s = samples_of(path)
    window = 11  # a cycle of the tone: 1 ms
    peaks = window_peaks(s, window)
    if not peaks:
        return
    level = tone_level(peaks)
    run = 0
    for n, p in enumerate(peaks):
        if 0.3 * level < p < 0.7 * level:
            run += 1
            continue
        if 20 <= run <= 45 and p >= 0.7 * level:
            # A mark: the level was full before it and is full after it. Its
            # time is where the falling edge crossed three quarters.
            first = n - run
            edge = first
            while edge > 0 and first - edge < 5 and peaks[edge - 1] < 0.75 * level:
                edge -= 1
            if edge > 4 and max(peaks[edge - 5:edge]) >= 0.9 * level:
                hi, lo = peaks[edge - 1], peaks[edge]
                fraction = (hi - 0.75 * level) / (hi - lo) if hi > lo else 0
                print("%.1f" % ((edge - 1 + fraction) * window + window / 2))
        run = 0


def stamp(out_path, stamps_path):
    total = 0
    with open(out_path, "wb", buffering=0) as out, open(stamps_path, "w", buffering=1) as stamps:
        while True:
            piece = os.read(0, 4096)
            if not piece:
                return
            out.write(piece)
            total += len(piece)
            stamps.write("%d %.6f\n" % (total, time.time()))


def clock(stamps_path):
    """Least squares over the whole recording: each piece comes a latency and
    some jitter after its sound was recorded; neither grows with time."""
    points = [tuple(map(float, line.split())) for line in open(stamps_path) if line.strip()]
    if len(points) < 10 or points[-1][1] - points[0][1] < 10:
        print("RESULT clock nan")
        return
    n = len(points)
    mb = sum(b for b, _ in points) / n
    mt = sum(t for _, t in points) / n
    # Time on bytes: the noise is in the times.
    seconds_per_byte = sum((b - mb) * (t - mt) for b, t in points) / sum((b - mb) ** 2 for b, _ in points)
    print("RESULT clock %.1f" % ((1 / (seconds_per_byte * 2 * RATE) - 1) * 1e6))


def wall_times(marks_path, stamps_path, start):
    """Mark times of a stamped recording on the wall clock, less `start`. A
    sink may lose time unevenly (a sound server's cycles that come late under
    load are not made up), so no one rate maps its samples to the wall: each
    mark takes the recording's offset (a piece's arrival less its samples'
    length) near it, the lowest within ENVELOPE_SECONDS either side, which is
    the piece that came with the least delay."""
    frames, offsets, times = [], [], []
    for line in open(stamps_path):
        if line.strip():
            total, at = map(float, line.split())
            frames.append(total / 2)
            times.append(at)
            offsets.append(at - total / 2 / RATE)
    result = []
    for line in open(marks_path):
        if not line.strip():
            continue
        mark = float(line)
        k = min(bisect.bisect_left(frames, mark), len(frames) - 1)
        lo = bisect.bisect_left(times, times[k] - ENVELOPE_SECONDS)
        hi = bisect.bisect_right(times, times[k] + ENVELOPE_SECONDS)
        result.append(mark / RATE + min(offsets[lo:hi]) - start)
    return result


def read_marks(where):
    """Mark times in seconds: a marks file (sample indices); log:PATH:START, a
    writer's log (wall times) less START; or wall:MARKS:STAMPS:START, a stamped
    recording's marks on the wall clock less START."""
    if where.startswith("wall:"):
        _, marks_path, stamps_path, start = where.split(":")
        return wall_times(marks_path, stamps_path, float(start))
    if where.startswith("log:"):
        _, path, start = where.split(":")
        times = []
        for line in open(path):
            parts = line.split()
            if parts and parts[0] == "mark":
                times.append(float(parts[2]) - float(start))
        return times
    return [float(line) / RATE for line in open(where) if line.strip()]


def mark_lags(ref, out, spacing):
    """(time out, ms later than in) per mark out: each pairs with the last mark
    in before it that is less than half a spacing earlier (the recordings
    start together, give or take a few milliseconds)."""
    lags = []
    for t in out:
        candidates = [r for r in ref if -0.05 <= t - r < spacing / 2]
        if candidates:
            lags.append((t, (t - max(candidates)) * 1000.0))
    return lags


def lateness(ref_marks, out_marks, name, spacing):
    ref = read_marks(ref_marks)
    out = read_marks(out_marks)
    lags = mark_lags(ref, out, spacing)
    if len(lags) < 2:
        print("RESULT %s nan nan nan 0 nan" % name)
        return
    first, last = lags[0][1], lags[-1][1]
    spread = max(l for _, l in lags) - min(l for _, l in lags)
    print("RESULT %s %.1f %.1f %.1f %d %.1f" % (name, first, last, last - first, len(lags), spread))


def marklags(ref_marks, out_marks, spacing, since):
    """Per mark out: its time less `since` (s) and how much later it came out
    than in (ms), for settle."""
    for t, lag in mark_lags(read_marks(ref_marks), read_marks(out_marks), spacing):
        print("%.3f %.1f" % (t - since, lag))


# ---- bursts

def burst(path, on, count):
    s = samples_of(path)
    window = RATE // 200
    peaks = window_peaks(s, window)
    if not peaks:
        print("RESULT burst 0 0")
        return
    # The writer's level: what is played may be too little to tell it.
    loud = [p >= TONE_LEVEL / 10 for p in peaks]
    played = sum(loud) * window / RATE
    breaks, run, seen = 0, 0, False
    for q in loud:
        if q:
            if run * window > RATE // 100 and seen:
                breaks += 1
            seen, run = True, 0
        else:
            run += 1
    print("RESULT burst %.2f %d" % (100.0 * played / (on * count), breaks))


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
        return counters(argv[2], int(argv[3]) if len(argv) > 3 else None, int(argv[4]) if len(argv) > 4 else None)
    if command == "clicktrain":
        return clicktrain(argv[2], float(argv[3]))
    if command == "looptrips":
        return looptrips(argv[2])
    if command == "settle":
        return settle(float(argv[2]), sys.stdin.readlines())
    if command == "marks":
        return marks(argv[2])
    if command == "lateness":
        return lateness(argv[2], argv[3], argv[4], float(argv[5]))
    if command == "marklags":
        return marklags(argv[2], argv[3], float(argv[4]), float(argv[5]))
    if command == "stamp":
        return stamp(argv[2], argv[3])
    if command == "clock":
        return clock(argv[2])
    if command == "burst":
        return burst(argv[2], float(argv[3]), int(argv[4]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv) or 0)
