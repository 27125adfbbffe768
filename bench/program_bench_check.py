#!/usr/bin/env python3
"""Checks the live benchmark's measuring (program_bench_tools.py) on
recordings made here by a reference of its own, with noise: a loop that
echoes clicks back after a known trip, and a tone with marks played out after
a known, changing delay. Prints the hit rate per condition; exits 1 when one
is below its floor.

  python3 bench/program_bench_check.py
"""
import array
import contextlib
import io
import math
import os
import random
import sys
import tempfile

RATE = 11025
here = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no cache beside the sources
sys.path.insert(0, here)
import program_bench_tools as tools  # noqa: E402

failures = []


def run(function, *args):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        function(*args)
    return out.getvalue().split("\n")


def save(values, noise, rng):
    data = array.array("h", [max(-32768, min(32767, int(round(v + rng.gauss(0, noise))))) if noise else
                             max(-32768, min(32767, int(round(v)))) for v in values])
    handle = tempfile.NamedTemporaryFile(suffix=".raw", delete=False)
    handle.write(data.tobytes())
    handle.close()
    return handle.name


def marks_file(lines):
    """A marks file of marks' output lines; the caller removes it."""
    handle = tempfile.NamedTemporaryFile("w", suffix=".marks", delete=False)
    handle.write("\n".join(line for line in lines if line) + "\n")
    handle.close()
    return handle.name


def recorded_marks(values, noise, rng):
    """The marks file of `values` recorded with `noise`."""
    path = save(values, noise, rng)
    lines = run(tools.marks, path)
    os.unlink(path)
    return marks_file(lines)


def delayed(source, delay_ms):
    """`source` played out `delay_ms(t)` late at each time t (s)."""
    out = []
    for i in range(len(source)):
        d = int(round(delay_ms(i / RATE) * RATE / 1000))
        out.append(source[i - d] if i >= d else 0.0)
    return out


def report(name, hits, total, floor):
    rate = hits / total if total else 0.0
    print("  %-52s %4d / %-4d %6.1f %%" % (name, hits, total, 100 * rate))
    if rate < floor:
        failures.append(name)


# ---- a loop: the sink (12 dB down) mixes the clicks with what comes round

def loop_recording(trip_ms_at, seconds, noise, rng):
    """trip_ms_at(t): the loop's trip at time t. Clicks of alternating sign at
    random spacings; returns the recording's path and the true (click time, trip)."""
    n = int(seconds * RATE)
    direct = [0.0] * n
    truth = []
    t, sign = 0.2, 1
    while t < seconds - 1.5:
        i = int(t * RATE)
        for k in range(4):
            direct[i + k] = sign * 32000
        truth.append((i / RATE, trip_ms_at(i / RATE)))
        sign = -sign
        t += rng.uniform(0.35, 0.65)
    mix = [0.0] * n
    for i in range(n):
        lag = int(round(trip_ms_at(i / RATE) * RATE / 1000))
        back = mix[i - lag] if i >= lag else 0.0
        mix[i] = 0.25 * (direct[i] + back)
    return save(mix, noise, rng), truth


def check_loop(rng):
    print("Trip per click on a loop (a hit: within 0.5 ms of the true trip):")
    for trip in (24.0, 66.0, 400.0):
        for noise in (0, 50, 150):
            path, truth = loop_recording(lambda t, trip=trip: trip, 6, noise, rng)
            found = [line.split() for line in run(tools.looptrips, path) if line]
            os.unlink(path)
            hits = sum(1 for (_, want), (_, got) in zip(truth, found)
                       if got != "nan" and abs(float(got) - want) <= 0.5)
            # An echo landing on another click is lost: a few per cent of clicks.
            report("steady %.0f ms, noise %d" % (trip, noise), hits, len(truth), 0.85)
    # A stall: the trip jumps from 66 to 396 ms at 3 s, then comes back at 5 s.
    stepped = lambda t: 66.0 if t < 3 or t >= 5 else 396.0
    path, truth = loop_recording(stepped, 8, 200, rng)
    found = [line.split() for line in run(tools.looptrips, path) if line]
    os.unlink(path)
    # Clicks whose echo returns across a change see the trip of the way back.
    clean = [(c, w) for c, w in truth if stepped(c + w / 1000) == w]
    hits = sum(1 for (c, want) in clean for (fc, got) in found
               if abs(float(fc) - c) < 0.01 and got != "nan" and abs(float(got) - want) <= 0.5)
    report("66 -> 396 -> 66 ms, noise 200", hits, len(clean), 0.95)
    # A trip longer than the spacing must never pass for a steady short one.
    path, truth = loop_recording(lambda t: 1100.0, 8, 100, rng)
    found = [line.split() for line in run(tools.looptrips, path) if line]
    os.unlink(path)
    series = ["%s %s" % (c, t) for c, t in found]
    settled = run(tools.settle, 66.0, series)[0].split()
    report("1100 ms is not read as back at 66 ms", int(settled[1] == "nan"), 1, 1.0)


def check_marklags(rng):
    print("A stall in a tone marked every half second (a hit: the mark's lag within 1 ms):")
    every, seconds, since = 0.5, 12.0, 2.3
    # 60 ms, a stall of 300 ms at 2 s, 25 ms left over until 4 s, then 60 again.
    delay_ms = lambda t: 60.0 if t < 2.0 or t >= 4.0 else (360.0 if t < 2.3 else 85.0)
    source = marked_tone(seconds, every)
    files = [recorded_marks(values, 100, rng) for values in (source, delayed(source, delay_ms))]
    lags = [line.split() for line in run(tools.marklags, files[0], files[1], every, since) if line]
    for path in files:
        os.unlink(path)
    # Each mark out came delay(in) after its mark in; a lag past half the
    # spacing cannot be paired, and is not asked for.
    marks_in = [m * every for m in range(1, int(seconds / every))]
    wanted = [(t + delay_ms(t) / 1000 - since, delay_ms(t)) for t in marks_in if delay_ms(t) < 250]
    hits = sum(1 for at, want in wanted
               if any(abs(float(a) - at) < 0.01 and abs(float(lag) - want) <= 1.0 for a, lag in lags))
    report("lags of 60 / 85 ms around a 300 ms stall, noise 100", hits, len(wanted), 0.9)
    after = ["%s %s" % (a, lag) for a, lag in lags if float(a) >= 0]
    settled = run(tools.settle, 60.0, after)[0].split()
    report("back at 60 ms 1.8 s after it (%s)" % settled[1], int(1.7 <= float(settled[1]) <= 1.9), 1, 1.0)


def check_settle():
    print("When the trip came back to no more than 5 ms above (table):")
    cases = [
        ("back at once", ["0.3 66", "0.8 67", "5.1 66", "5.6 65"], 66, "66.0 0.3"),
        ("back at 1.3 s", ["0.3 300", "0.8 120", "1.3 70", "5.1 66", "5.6 66"], 66, "66.0 1.3"),
        ("never back", ["0.3 300", "5.1 396", "5.6 396"], 66, "396.0 nan"),
        ("a lost echo late on", ["0.3 66", "5.1 66", "5.6 nan"], 66, "66.0 nan"),
        ("out again after coming back", ["0.3 66", "1.0 66", "5.1 80", "5.6 80"], 66, "80.0 nan"),
        ("shorter than before", ["0.3 143", "2.9 104", "3.9 99", "5.1 99", "5.6 99"], 112, "99.0 2.9"),
        ("shorter by more than a block", ["0.3 300", "5.1 12", "5.6 12", "6.1 12"], 66, "12.0 nan"),
    ]
    hits = 0
    for name, lines, before, want in cases:
        got = run(tools.settle, float(before), lines)[0]
        if got == want:
            hits += 1
        else:
            print("    %s: %s, wanted %s" % (name, got, want))
    report("cases right", hits, len(cases), 1.0)


# ---- a tone with marks, played out after a changing delay

def marked_tone(seconds, every):
    level = 0.3 * 32767
    values = []
    for n in range(int(seconds * RATE)):
        gain = 1.0
        into = n % int(every * RATE)
        if n >= every * RATE:
            ramp, hold = 22, 331
            if into < ramp:
                gain = 1 - 0.5 * into / ramp
            elif into < ramp + hold:
                gain = 0.5
            elif into < 2 * ramp + hold:
                gain = 0.5 + 0.5 * (into - ramp - hold) / ramp
        values.append(level * gain * math.sin(2 * math.pi * 1000 * n / RATE))
    return values


def check_marks(rng):
    print("Marks in a recorded tone (a hit: the lateness within 1 ms of the true delay):")
    every, seconds = 5.0, 62.0
    source = marked_tone(seconds, every)
    mark_times = [m * every for m in range(1, int((seconds - 0.1) / every) + 1)]
    conditions = [
        ("steady 50 ms", lambda t: 50.0, 0, []),
        ("growing 0.3 ms/s (300 ppm), noise 300", lambda t: 40 + 0.3 * t, 300, []),
        ("46 ms skips every 13 s, noise 100", lambda t: 50 + 46.4 * int(t / 13), 100, []),
        ("steady, 80 ms gaps, noise 300", lambda t: 50.0, 300, [7.7, 21.3, 33.1, 48.9]),
    ]
    for name, delay_ms, noise, gaps in conditions:
        out = delayed(source, delay_ms)
        for g in gaps:
            start = int(g * RATE)
            out[start:start + int(0.08 * RATE)] = [0.0] * int(0.08 * RATE)
        ref_path = save(source, noise, rng)
        out_path = save(out, noise, rng)
        ref_marks = run(tools.marks, ref_path)
        out_marks = run(tools.marks, out_path)
        files = [marks_file(lines) for lines in (ref_marks, out_marks)]
        # Both recordings are measured the same way: a mark's time is where
        # its edge is seen, the same point in the recorded tone and its copy.
        found = [float(x) / RATE for x in out_marks if x]
        seen = [float(x) / RATE for x in ref_marks if x]
        hits = 0
        for t in mark_times:
            at = [r for r in seen if abs(r - t) < 0.01]
            want = delay_ms(t) / 1000
            if at and any(abs(f - at[0] - want) <= 0.001 for f in found):
                hits += 1
        report(name, hits, len(mark_times), 0.9)
        result = run(tools.lateness, files[0], files[1], "x", every)[0].split()
        want = delay_ms(mark_times[-1]) - delay_ms(mark_times[0])
        report("  its growth %.1f ms, within 1 ms (%s)" % (want, result[4]), int(abs(float(result[4]) - want) <= 1.0), 1, 1.0)
        for path in (ref_path, out_path, *files):
            os.unlink(path)


def stamps_file(wall_of_frame, frames, rng):
    """Stamps of a recording whose frame n was played at wall_of_frame(n): pieces
    of 20 ms, each coming a latency and up to 30 ms of jitter after its last
    frame was played."""
    handle = tempfile.NamedTemporaryFile("w", suffix=".stamps", delete=False)
    piece = RATE // 50
    for got in range(piece, frames + 1, piece):
        handle.write("%d %.6f\n" % (2 * got, wall_of_frame(got) + 0.02 + rng.uniform(0, 0.03)))
    handle.close()
    return handle.name


def check_clock(rng):
    print("A sink's clock against the wall (a hit: within 5 ppm, 1 ms in 200 s):")
    for ppm in (-250.0, 0.0, 100.0, 300.0):
        rate = RATE * (1 + ppm * 1e-6)
        path = stamps_file(lambda n: 1.8e9 + n / rate, 200 * RATE, rng)
        measured = float(run(tools.clock, path)[0].split()[2])
        os.unlink(path)
        report("%+.0f ppm (%.1f)" % (ppm, measured), int(abs(measured - ppm) <= 5), 1, 1.0)


def check_wall_lateness(rng):
    print("A steady 50 ms delay out of a sink that keeps time its own way, on the wall clock"
          " (a hit: growth within 1 ms, first within 1 ms of 50):")
    every, seconds = 5.0, 62.0
    source = marked_tone(seconds, every)
    start = 1.8e9
    conditions = [
        ("300 ppm fast", lambda t: 300.0, None),
        ("250 ppm slow", lambda t: -250.0, None),
        # A sound server's cycles late under load, and not made up: 60 ms lost.
        ("losing 3000 ppm from 20 to 40 s", lambda t: -3000.0 if 20 <= t < 40 else 0.0, None),
        # A frozen server: the output's sink plays nothing, and its recording
        # holds nothing, from 30 to 37.3 s (not a whole number of spacings: by the
        # recordings' own times the marks after it would pair with others); the
        # recording in runs on.
        ("frozen from 30 to 37.3 s", lambda t: 0.0, (30.0, 37.3)),
    ]
    for name, ppm_at, frozen in conditions:
        # Frame n of the output is played at walls[n], and is what came in 50 ms before.
        walls, wall = [], 0.0
        while wall < seconds - 0.1:
            walls.append(wall)
            wall += 1 / (RATE * (1 + ppm_at(wall) * 1e-6))
            if frozen and frozen[0] <= wall < frozen[1]:
                wall = frozen[1]
        out = [source[at] if 0 <= (at := int(round((w - 0.05) * RATE))) < len(source) else 0.0
               for w in walls]
        ref_stamps = stamps_file(lambda n: start + n / RATE, len(source), rng)
        out_stamps = stamps_file(lambda n: start + walls[min(n, len(walls)) - 1], len(walls), rng)
        ref_marks, out_marks = (recorded_marks(values, 100, rng) for values in (source, out))
        result = run(tools.lateness, "wall:%s:%s:%f" % (ref_marks, ref_stamps, start),
                     "wall:%s:%s:%f" % (out_marks, out_stamps, start), "x", every)[0].split()
        report("  %s: growth %s ms, first %s" % (name, result[4], result[2]),
               int(abs(float(result[4])) <= 1.0 and abs(float(result[2]) - 50) <= 1.0), 1, 1.0)
        for path in (ref_stamps, out_stamps, ref_marks, out_marks):
            os.unlink(path)


def check_burst(rng):
    print("Bursts played (a hit: the share within 1 % of the truth, breaks exact):")
    level = 0.3 * 32767
    # 10 bursts of 2 s: kept whole they play as one unbroken tone.
    for name, played_share, gap in (("all of it", 1.0, False), ("three quarters of each", 0.75, False),
                                    ("all, a 50 ms break in each", 1.0, True)):
        values = []
        for _ in range(10):
            tone = int(2 * RATE * played_share)
            burst = [level * math.sin(2 * math.pi * 1000 * n / RATE) for n in range(tone)]
            if gap:
                burst[RATE // 2:RATE // 2 + int(0.05 * RATE)] = [0.0] * int(0.05 * RATE)
            values += burst + [0.0] * (2 * RATE - tone)
        path = save(values, 100, rng)
        result = run(tools.burst, path, 2.0, 10)[0].split()
        os.unlink(path)
        want_share = 100 * played_share - (2.5 if gap else 0)
        want_breaks = 10 if gap else (9 if played_share < 1 else 0)
        ok = abs(float(result[2]) - want_share) <= 1.0 and int(result[3]) == want_breaks
        report("%s (%s %%, %s breaks)" % (name, result[2], result[3]), int(ok), 1, 1.0)


def check_tone(rng):
    print("Gaps and phase jumps in a tone, as it is or inverted (exact counts):")
    level = 0.3 * 32767
    for hz in (1000.0, 2530.0):
        for noise in (0, 30, 100):
            # 20 s: a phase jump at 5.3 s, a 30 ms gap at 12.1 s.
            values = [level * math.sin(2 * math.pi * hz * n / RATE + (1.5 if n > 5.3 * RATE else 0))
                      for n in range(20 * RATE)]
            start = int(12.1 * RATE)
            values[start:start + int(0.03 * RATE)] = [0.0] * int(0.03 * RATE)
            path = save(values, noise, rng)
            result = run(tools.tone, path)[0].split()
            os.unlink(path)
            ok = result[3] == "1" and result[6] == "1"
            report("%.0f Hz, noise %d (%s gaps, %s jumps)" % (hz, noise, result[3], result[6]), int(ok), 1, 1.0)
    # Mostly silence: a server frozen for 10 s of a 19 s recording.
    values = [level * math.sin(2 * math.pi * 1000.0 * n / RATE) if n < 4 * RATE or n >= 14 * RATE else 0.0
              for n in range(19 * RATE)]
    path = save(values, 30, rng)
    result = run(tools.tone, path)[0].split()
    os.unlink(path)
    report("10 s of silence in 19 s (%s gaps, %s s)" % (result[3], result[4]),
           int(result[3] == "1" and abs(float(result[4]) - 10.0) < 0.05), 1, 1.0)
    # No tone at all, only the noise: one gap the recording long.
    path = save([0.0] * (19 * RATE), 100, rng)
    result = run(tools.tone, path)[0].split()
    os.unlink(path)
    report("no tone in 19 s (%s gaps, %s s)" % (result[3], result[4]),
           int(result[3] == "1" and abs(float(result[4]) - 19.0) < 0.05), 1, 1.0)


def main():
    rng = random.Random(7)
    check_loop(rng)
    check_settle()
    check_marks(rng)
    check_marklags(rng)
    check_clock(rng)
    check_wall_lateness(rng)
    check_burst(rng)
    check_tone(rng)
    if failures:
        print("below the floor: " + ", ".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
