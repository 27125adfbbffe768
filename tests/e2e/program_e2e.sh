#!/usr/bin/env bash
# The real program end to end: run under Xvfb with a private sound server as
# its sound card, find its window, hear a tone pass unchanged, switch the
# inverter on and hear the tone inverted, switch the high-pass on, move a track
# bar with the keyboard, close the window and see the program exit 0.
#
# Usage: [MIRROTONE_SOUND_SERVER=pipewire] program_e2e.sh <path to mirrotone>
# (the server tools/sound-server.sh starts: PulseAudio, or PipeWire)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
program=$(realpath "$1")
source "$root/tools/desktop-session.sh" e2e
fail() {
  echo "e2e: FAILED: $*" >&2
  exit 1
}
echo "e2e: sound server: $(pactl info | sed -n 's/^Server Name: //p')"

sox -n -r 11025 -b 16 -c 1 "$work/tone.wav" synth 60 sine 1000 vol 0.3
paplay -d mic --latency-msec=20 "$work/tone.wav" &
pids+=($!)

start_program "$program" || fail "no window titled 'Mirrotone V0.2'"
geometry=$(xdotool getwindowgeometry "$window" | awk '/Geometry/ {print $2}')
[ "$geometry" = "394x111" ] || fail "client size $geometry, not 394x111"
echo "e2e: window $window, client $geometry"

# Records `seconds` of what the program plays and prints its tone and level.
listen() {
  local seconds=$1 file="$work/heard-$RANDOM.raw"
  timeout "$seconds" parec -d speaker.monitor --rate=11025 --channels=1 --format=s16le \
    --latency-msec=20 >"$file" || true
  python3 "$here/analyse_tone.py" "$file" 0.4
}

# Sound takes a moment to start flowing through a fresh server.
read -r hz level < <(listen 4)
echo "e2e: passing through: $hz Hz, RMS $level"
[ "$level" -gt 1000 ] || fail "nothing heard passing through"
[ "$hz" -ge 990 ] && [ "$hz" -le 1010 ] || fail "heard $hz Hz, not the 1000 Hz played"

xdotool mousemove --window "$window" 59 33 click 1  # the Invert lamp
read -r hz level < <(listen 3)
echo "e2e: inverted: $hz Hz, RMS $level"
[ "$level" -gt 500 ] || fail "nothing heard while inverting"
[ "$hz" -ge 2510 ] && [ "$hz" -le 2550 ] || fail "heard $hz Hz, not about 2531 Hz"

xdotool mousemove --window "$window" 59 83 click 1  # the HPF lamp
xdotool mousemove --window "$window" 294 30 click 1  # the Rate track bar, for the focus
xdotool key --window "$window" Home
read -r hz level < <(listen 2)
echo "e2e: point of inversion at its minimum: $hz Hz, RMS $level"
[ "$level" -lt 300 ] || fail "still heard at the lowest point of inversion (RMS $level)"

import -window "$window" "$work/window.png" 2>/dev/null || true
close_program || fail "the program did not close cleanly"
echo "e2e: passed"
