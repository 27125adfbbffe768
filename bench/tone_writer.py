#!/usr/bin/env python3
"""Writes the bench's 1000 Hz tone (s16le, mono, 11025 Hz) with time marks:
every --mark-every seconds of tone its level dips to half for 30 ms, on
smooth edges, so neither a gap nor a phase jump is seen there, and the mark's
arrival in a recording tells how late that piece of tone came out.

  tone_writer.py [--seconds S] [--mark-every S] [--out PATH]
                 [--paced PPM] [--burst ON OFF COUNT] [--log PATH]

Without --paced or --burst it writes as fast as the reader takes it (pacat
sets the pace). --paced PPM writes 10 ms pieces on a schedule of its own,
PPM parts per million fast (negative: slow) against CLOCK_MONOTONIC, the clock
the servers' null sinks run on: a source drifting against the sinks. --burst
writes ON seconds of tone at once, waits OFF seconds, COUNT times. --log gets
one line per mark, "mark INDEX SCHEDULED_WALL_TIME", then "late MAX_SECONDS"
(how far the writer fell behind its schedule at worst).
"""
import argparse
import array
import math
import signal
import sys
import time

RATE = 11025
TONE_HZ = 1000
PERIOD = 441  # samples: exactly 40 cycles of the tone
LEVEL = 0.3 * 32767
MARK_SECONDS = 0.030
EDGE_SECONDS = 0.002

TABLE = [math.sin(2 * math.pi * TONE_HZ * n / RATE) for n in range(PERIOD)]


def envelope(n, mark_every):
    """The tone's gain at sample n: 1, or 0.5 inside a mark, with raised-cosine edges."""
    if mark_every <= 0:
        return 1.0
    spacing = int(round(mark_every * RATE))
    if n < spacing:
        return 1.0
    into = n % spacing
    edge = int(EDGE_SECONDS * RATE)
    length = int(MARK_SECONDS * RATE)
    if into >= length + 2 * edge:
        return 1.0
    if into < edge:
        return 1.0 - 0.25 * (1 - math.cos(math.pi * into / edge))
    if into < edge + length:
        return 0.5
    into -= edge + length
    return 0.5 + 0.25 * (1 - math.cos(math.pi * into / edge))


PLAIN = array.array("h", [int(round(LEVEL * v)) for v in TABLE])


def samples(first, count, mark_every):
    data = array.array("h", bytes(2 * count))
    spacing = int(round(mark_every * RATE)) if mark_every > 0 else 0
    span = int((MARK_SECONDS + 2 * EDGE_SECONDS) * RATE) + 1
    for i in range(count):
        n = first + i
        if spacing and n >= spacing and n % spacing < span:
            data[i] = int(round(LEVEL * envelope(n, mark_every) * TABLE[n % PERIOD]))
        else:
            data[i] = PLAIN[n % PERIOD]
    if sys.byteorder != "little":
        data.byteswap()
    return data.tobytes()


def stopped(*_):
    # Stopped by the bench: end as after ^C, so the log gets its last line.
    raise KeyboardInterrupt


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=float, default=0)
    parser.add_argument("--mark-every", type=float, default=0)
    parser.add_argument("--out", default="-")
    parser.add_argument("--paced", type=float, default=None)
    parser.add_argument("--burst", type=float, nargs=3, default=None)
    parser.add_argument("--log", default=None)
    args = parser.parse_args()

    signal.signal(signal.SIGTERM, stopped)
    out = sys.stdout.buffer if args.out == "-" else open(args.out, "wb", buffering=0)
    log = open(args.log, "w", buffering=1) if args.log else None
    spacing = int(round(args.mark_every * RATE)) if args.mark_every > 0 else 0
    n = 0
    late = 0.0
    try:
        if args.burst:
            on, off, count = args.burst
            length = int(on * RATE)
            for _ in range(int(count)):
                out.write(samples(n, length, args.mark_every))
                n += length
                time.sleep(off)
        else:
            total = int(args.seconds * RATE) if args.seconds > 0 else None
            piece = RATE // 100 if args.paced is not None else RATE
            speed = 1 + (args.paced or 0) / 1e6
            start_mono, start_wall = time.monotonic(), time.time()
            next_mark = spacing
            while total is None or n < total:
                count = piece if total is None else min(piece, total - n)
                if args.paced is not None:
                    due = start_mono + n / (RATE * speed)
                    now = time.monotonic()
                    if due > now:
                        time.sleep(due - now)
                    else:
                        late = max(late, now - due)
                while log and spacing and next_mark < n + count:
                    # The schedule's time for the mark, in the wall clock the bench reads.
                    log.write("mark %d %.6f\n" % (next_mark // spacing, start_wall + next_mark / (RATE * speed)))
                    next_mark += spacing
                out.write(samples(n, count, args.mark_every))
                n += count
    except (BrokenPipeError, KeyboardInterrupt):
        pass
    finally:
        if log:
            log.write("late %.6f\n" % late)
            log.close()
        try:
            out.close()
        except BrokenPipeError:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
