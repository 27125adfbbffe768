#!/usr/bin/env bash
# The real program on the private sound server under Xvfb: time from start to
# the window shown, peak memory, CPU over 30 s with the inverter on, and the
# latency from input to output with the inverter off, beside PulseAudio's own
# module-loopback measured the same way in the same run.
#
# Usage: program_bench.sh <path to mirrotone>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
program=$(realpath "$1")
source "$root/tools/desktop-session.sh" bench

# Clicks: one impulse a second, for the latency.
python3 - "$work/clicks.raw" <<'PY'
import struct, sys
rate, seconds = 11025, 12
samples = [0] * (rate * seconds)
for s in range(1, seconds):
    for i in range(4):
        samples[s * rate + i] = 20000
open(sys.argv[1], "wb").write(struct.pack("<%dh" % len(samples), *samples))
PY

# Latency: play the clicks into the input sink while recording both the input
# (mic.monitor) and the output (speaker.monitor); the delay is the difference.
measure_latency() {
  local name=$1
  parec -d mic.monitor --rate=11025 --channels=1 --format=s16le --latency-msec=5 >"$work/$name-in.raw" &
  local rec_in=$!
  parec -d speaker.monitor --rate=11025 --channels=1 --format=s16le --latency-msec=5 >"$work/$name-out.raw" &
  local rec_out=$!
  sleep 0.5
  pacat -d mic --rate=11025 --channels=1 --format=s16le --latency-msec=20 "$work/clicks.raw"
  sleep 1
  kill "$rec_in" "$rec_out"
  wait "$rec_in" "$rec_out" 2>/dev/null || true
  python3 - "$work/$name-in.raw" "$work/$name-out.raw" "$name" <<'PY'
import struct, sys
def clicks(path):
    data = open(path, "rb").read()
    s = struct.unpack("<%dh" % (len(data) // 2), data[: len(data) // 2 * 2])
    found, last = [], -10**9
    for i, v in enumerate(s):
        if abs(v) > 8000 and i - last > 5000:
            found.append(i); last = i
    return found
a, b = clicks(sys.argv[1]), clicks(sys.argv[2])
n = min(len(a), len(b))
delays = sorted((b[i] - a[i]) * 1000 / 11025 for i in range(1, n))  # the first may be cut
if delays:
    print("latency %-14s median %6.1f ms  (min %6.1f, max %6.1f, %d clicks)" % (
        sys.argv[3], delays[len(delays) // 2], delays[0], delays[-1], len(delays)))
else:
    print("latency %-14s no clicks heard (in %d, out %d)" % (sys.argv[3], len(a), len(b)))
PY
}

start=$(date +%s.%N)
start_program "$program"
shown=$(date +%s.%N)
python3 -c "print('start to window shown: %.0f ms' % (($shown - $start) * 1000))"

sleep 3  # sound flowing
measure_latency mirrotone

# CPU over 30 s with the inverter on, a tone passing.
sox -n -r 11025 -b 16 -c 1 "$work/tone.wav" synth 40 sine 1000 vol 0.3
paplay -d mic --latency-msec=20 "$work/tone.wav" &
pids+=($!)
xdotool mousemove --window "$window" 59 33 click 1
sleep 2
ticks() { awk '{print $14 + $15}' "/proc/$program_pid/stat"; }
before=$(ticks)
sleep 30
after=$(ticks)
hz=$(getconf CLK_TCK)
python3 -c "print('CPU with the inverter on: %.2f%% of one core' % (($after - $before) * 100 / $hz / 30))"
awk '/VmHWM/ {print "peak memory (VmHWM): " $2 " " $3}' "/proc/$program_pid/status"
close_program || true

pactl load-module module-loopback source=mic.monitor sink=speaker latency_msec=1 >/dev/null
sleep 2
measure_latency module-loopback
