#!/usr/bin/env bash
# The real program on a private sound server under Xvfb, each figure beside a
# yardstick measured the same way in the same run:
#   - start-up: from start to the window's map event, beside a bare Qt window;
#   - the input-to-output trip (inverter off), at the start and at the end, by
#     the echoes of a click in one recording of a loop (the program records
#     the sink it plays to), beside `parec | pacat` at one block's latency;
#   - CPU per thread and context switches (inverter on, a 1000 Hz tone
#     passing), and the sound server's share serving each, beside the peer;
#   - gaps (tone below a tenth of its level) and phase jumps while program and
#     peer pass the tone at once on separate sinks, and the counters the
#     driver logs (input frames dropped, server underruns, output skips).
# A report, not a gate: never run in CI.
#
# Usage: program_bench.sh [--duration SECONDS] [--server pulseaudio|pipewire]
#                         [--bare PATH] <path to mirrotone>
# The driver is the program's choice, MIRROTONE_SOUND_DRIVER=pulse|portaudio.
# The tone runs for --duration: 20 minutes by default for the default driver
# on PulseAudio, 60 s otherwise. MIRROTONE_BENCH_DISPLAY=N runs Xvfb on :N;
# MIRROTONE_BENCH_KEEP=1 keeps the recordings and logs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
tools="$here/program_bench_tools.py"
py=/usr/bin/python3 # the system one has python3-xlib

duration="" server=pulseaudio bare=""
while [ $# -gt 1 ]; do
  case "$1" in
    --duration) duration=$2 ;;
    --server) server=$2 ;;
    --bare) bare=$2 ;;
    *) break ;;
  esac
  shift 2
done
case "$server" in pulseaudio | pipewire) ;; *) set -- ;; esac  # no such server: the usage
[ $# -eq 1 ] || {
  sed -n '2,/^set -euo/p' "$0" | sed '$d' >&2
  exit 2
}
program=$(realpath "$1")
bare=$(realpath "${bare:-$(dirname "$program")/../bench/bare_window}")
driver=${MIRROTONE_SOUND_DRIVER:-default}
if [ -z "$duration" ]; then
  duration=60
  if [ "$server" = pulseaudio ] && { [ "$driver" = default ] || [ "$driver" = pulse ]; }; then
    duration=1200
  fi
fi

work=$(mktemp -d /tmp/mirrotone-bench.XXXXXX)
pids=()
server_pids=()
stop_server() { :; }
bench_end() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  stop_server || true
  if [ -n "${MIRROTONE_BENCH_KEEP:-}" ]; then note "recordings and logs kept in $work"; else rm -rf "$work"; fi
}
trap bench_end EXIT
note() { echo "bench: $*" >&2; }

# ---- the sound server (PulseAudio, or PipeWire with its pulse server) of
# tools/sound-server.sh, its environment exported; server_pids are the
# processes that serve sound, whose CPU is measured (not the session manager
# or the bus).
unset MIRROTONE_SOUND_DIR
eval "$(MIRROTONE_SOUND_SERVER=$server bash "$root/tools/sound-server.sh" start)"
stop_server() { bash "$root/tools/sound-server.sh" stop; }
for pid in $(cat "$MIRROTONE_SOUND_DIR/server.pid"); do
  case "$(cat "/proc/$pid/comm" 2>/dev/null)" in
    pulseaudio | pipewire | pipewire-pulse) server_pids+=("$pid") ;;
  esac
done

source "$root/tools/x-display.sh"
start_display "${MIRROTONE_BENCH_DISPLAY:-}" || {
  note "no X server on $display"
  exit 1
}
pids+=("$xvfb_pid")
export DISPLAY=$display
# tone: what program and peer record while the tone runs; prog_out,
# peer_out: what each plays then; silence: nothing. Each trip is measured on a
# loop sink of its own: a null sink whose streams were moved away can keep a
# latency of seconds.
new_sink() { pactl load-module module-null-sink sink_name="$1" rate=11025 channels=1 >/dev/null; }
for sink in tone prog_out peer_out silence loop1 loop2 loop3 loop4; do new_sink $sink; done
pactl set-default-source silence.monitor
pactl set-default-sink silence
format=(--rate=11025 --channels=1 --format=s16le)

# ---- helpers

# The ids of the `kind` (sink-inputs, source-outputs) that process `pid` owns.
streams_of() {
  local kind=$1 pid=$2
  LC_ALL=C pactl list "$kind" | awk -v pid="$pid" '
    /^[A-Za-z].* #[0-9]+$/ { id = substr($NF, 2) }
    /application.process.id = / { gsub(/"/, "", $3); if ($3 == pid) print id }'
}

# Moves every stream of the processes: their recording to `source`, their
# playback to `sink`.
route() {
  local source=$1 sink=$2 pid id
  shift 2
  for pid in "$@"; do
    if [ -n "$source" ]; then
      for id in $(streams_of source-outputs "$pid"); do pactl move-source-output "$id" "$source" || true; done
    fi
    if [ -n "$sink" ]; then
      for id in $(streams_of sink-inputs "$pid"); do pactl move-sink-input "$id" "$sink" || true; done
    fi
  done
}

# The trip of whatever loops the sink's monitor into the sink: a click played
# in, its echoes recorded; prints milliseconds and the number of echoes.
"$py" "$tools" click "$work/click.raw"
measure_trip() {
  local sink=$1 file="$work/trip-$2.raw" recorder
  parec -d "$sink.monitor" "${format[@]}" --latency-msec=5 >"$file" &
  recorder=$!
  sleep 0.5
  pacat -d "$sink" "${format[@]}" --latency-msec=5 <"$work/click.raw"
  sleep 2
  kill "$recorder"
  wait "$recorder" 2>/dev/null || true
  "$py" "$tools" trip "$file"
}

# Makes `source` and `sink` the defaults and moves the processes' streams
# there. The defaults matter too: the ALSA plug-in opens a new stream after
# an underrun, on the default devices.
place() {
  local source=$1 sink=$2
  shift 2
  pactl set-default-source "$source"
  pactl set-default-sink "$sink"
  route "$source" "$sink" "$@"
}

# Puts the program on the loop with silence in it (what it holds of the tone
# drains into the loop while the loop is open), measures, and takes it off
# the loop again with silence.
program_trip_on_loop() {
  local loop=$1
  place silence.monitor prog_out "$program_pid"
  sleep 2
  place silence.monitor "$loop" "$program_pid"
  sleep 2
  place "$loop.monitor" "$loop" "$program_pid"
  sleep 5 # a move is a hiccup: the queue settles again
  measure_trip "$loop" "$2"
  place silence.monitor prog_out "$program_pid"
  sleep 2
}

snapshot() {
  local name=$1
  shift
  "$py" "$tools" snapshot "$@" >"$work/$name.json"
}
cpu_between() { "$py" "$tools" cpu "$work/$1.json" "$work/$2.json" "$3"; }
result() { awk -v key="$1" '$1 == "RESULT" && $2 == key {print $3; exit}' "$work/report.txt"; }

# ---- start-up: program and bare window, three starts each, alternating

map_times() {
  local what=$1 command=$2 pid window ms
  for _ in 1 2 3; do
    read -r pid window ms < <("$py" "$tools" maptime "$work/start-$what.log" "$command")
    echo "$ms"
    sleep 1.5
    if [ "$window" != 0 ]; then "$py" "$root/tests/e2e/close_window.py" "$window"; fi
    timeout 10 tail --pid="$pid" -f /dev/null || kill "$pid" 2>/dev/null || true
  done
}
note "start-up"
mapfile -t program_maps < <(map_times program "$program")
mapfile -t bare_maps < <(map_times bare "$bare")

# ---- the run

note "tone source, idle server"
sox -n -r 11025 -b 16 -c 1 -e signed -t raw - synth $((duration + 600)) sine 1000 vol 0.3 2>/dev/null |
  pacat -d tone "${format[@]}" --latency-msec=20 &
pids+=($!)
sleep 3
window_seconds=30
snapshot idle "${server_pids[@]}" && sleep "$window_seconds" && snapshot idle-end "${server_pids[@]}"

note "peer: parec | pacat at 46 ms"
# The peer on a loop; prints the pids of its recorder and its player.
start_peer() {
  local loop=$1 fifo="$work/peer-$1.fifo"
  mkfifo "$fifo"
  parec -d "$loop.monitor" "${format[@]}" --latency-msec=46 >"$fifo" &
  echo $!
  pacat -d "$loop" "${format[@]}" --latency-msec=46 <"$fifo" &
  echo $!
}
start_peer loop1 >"$work/peer.pids"
read -r peer_rec peer_play < <(paste -sd ' ' "$work/peer.pids")
pids+=("$peer_rec" "$peer_play")
sleep 3
read -r peer_trip_start peer_echoes_start < <(measure_trip loop1 peer-start) || true
route tone.monitor "" "$peer_rec" "$peer_play"
sleep 0.5
route "" peer_out "$peer_rec" "$peer_play"
sleep 2
snapshot peer "$peer_rec" "$peer_play" && snapshot server-peer "${server_pids[@]}"
sleep "$window_seconds"
snapshot peer-end "$peer_rec" "$peer_play" && snapshot server-peer-end "${server_pids[@]}"

note "program (driver: $driver)"
pactl set-default-source loop2.monitor # it starts on a loop
pactl set-default-sink loop2
read -r program_pid window _ < <("$py" "$tools" maptime "$work/program.log" "$program")
pids+=("$program_pid")
[ "$window" != 0 ] || {
  note "the program showed no window"
  exit 1
}
sleep 5 # the queue settles
read -r program_trip_start program_echoes_start < <(measure_trip loop2 program-start) || true
place tone.monitor prog_out "$program_pid"
xdotool mousemove --window "$window" 59 33 click 1 # the Invert lamp
sleep 2
snapshot program "$program_pid" && snapshot server-both "${server_pids[@]}"
sleep "$window_seconds"
snapshot program-end "$program_pid" && snapshot server-both-end "${server_pids[@]}"
peak_memory=$(awk '/VmHWM/ {print $2 " " $3}' "/proc/$program_pid/status")
xdotool mousemove --window "$window" 59 33 click 1 # inverter off: the tone passes as it is

note "program and peer pass the tone for $duration s"
log_offset=$(stat -c %s "$work/program.log")
parec -d prog_out.monitor "${format[@]}" --latency-msec=20 >"$work/program-tone.raw" &
rec_program=$!
parec -d peer_out.monitor "${format[@]}" --latency-msec=20 >"$work/peer-tone.raw" &
rec_peer=$!
pids+=("$rec_program" "$rec_peer")
sleep "$duration"
kill "$rec_program" "$rec_peer"

note "trip at the end"
read -r program_trip_end program_echoes_end < <(program_trip_on_loop loop3 program-end) || true
# A fresh peer: one that was moved keeps what piled up in its pipe meanwhile.
kill "$peer_rec" "$peer_play"
start_peer loop4 >"$work/peer.pids"
read -r peer_rec peer_play < <(paste -sd ' ' "$work/peer.pids")
pids+=("$peer_rec" "$peer_play")
sleep 3
read -r peer_trip_end peer_echoes_end < <(measure_trip loop4 peer-end) || true

"$py" "$root/tests/e2e/close_window.py" "$window"
timeout 10 tail --pid="$program_pid" -f /dev/null || note "the program did not exit"

# ---- the report

{
  echo "CPU, per thread (inverter on, tone passing, ${window_seconds} s each):"
  cpu_between program program-end program
  cpu_between peer peer-end peer
  echo "The sound server's CPU:"
  cpu_between idle idle-end server-idle
  cpu_between server-peer server-peer-end server-with-peer
  cpu_between server-both server-both-end server-with-both
  "$py" "$tools" tone "$work/program-tone.raw" | sed 's/RESULT tone/RESULT tone-program/'
  "$py" "$tools" tone "$work/peer-tone.raw" | sed 's/RESULT tone/RESULT tone-peer/'
  "$py" "$tools" counters "$work/program.log" "$log_offset"
} >"$work/report.txt"
grep -v '^RESULT' "$work/report.txt"

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
range() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%s-%s", lo, hi}'; }
server_idle=$(result server-idle)
server_peer=$(result server-with-peer)
server_both=$(result server-with-both)
read -r _ program_gaps program_gap_s program_gap_max program_jumps program_tone_s < <(
  awk '$2 == "tone-program" {print $3, $4, $5, $6, $7, $8}' "$work/report.txt")
read -r _ peer_gaps peer_gap_s peer_gap_max peer_jumps peer_tone_s < <(
  awk '$2 == "tone-peer" {print $3, $4, $5, $6, $7, $8}' "$work/report.txt")

echo
echo "Summary: driver $driver on $server, tone for $duration s"
counter() { awk -v key="$1" '$1 == "RESULT" && $2 == key {print $3}' "$work/report.txt"; }
"$py" - <<PY
program_cpu, peer_cpu = $(result program), $(result peer)
program_switches = float("$(awk '$2 == "program" {print $4; exit}' "$work/report.txt")")
serving_program = $server_both - $server_peer
serving_peer = $server_peer - $server_idle
trips = {
    "start": ("$program_trip_start", "$program_echoes_start", "$peer_trip_start", "$peer_echoes_start"),
    "end": ("$program_trip_end", "$program_echoes_end", "$peer_trip_end", "$peer_echoes_end"),
}
rows = [
    ("window mapped (median of 3, ms)", "$(median "${program_maps[@]}") ($(range "${program_maps[@]}"))",
     "bare Qt window $(median "${bare_maps[@]}") ($(range "${bare_maps[@]}"))", "within 60 ms of it"),
    ("CPU, whole program", "%.2f %%" % program_cpu, "peer %.2f %%" % peer_cpu, "no more than the peer"),
    ("context switches", "%.0f /s" % program_switches, "", "fewer than 300 /s"),
    ("server CPU serving it", "%.2f %%" % serving_program, "serving the peer %.2f %%" % serving_peer,
     "within 1.2x (%.2fx)" % (serving_program / serving_peer if serving_peer > 0 else float("nan"))),
]
# The aim counts from the peer's floor, its lower trip: a fresh pipe may start
# with more piled up in it.
peer_trips = [float(t[2]) for t in trips.values() if t[2] not in ("", "nan")]
aim = min(peer_trips) + 46.4 + 5 if peer_trips else float("nan")
for when, (ours, echoes, peer, peer_echoes) in trips.items():
    rows.append(("trip at the %s (ms, echoes)" % when, "%s (%s)" % (ours, echoes),
                 "peer %s (%s)" % (peer, peer_echoes), "<= %.1f: peer + a block + 5" % aim))
rows += [
    ("gaps (count / total s / longest ms)", "$program_gaps / $program_gap_s / $program_gap_max",
     "peer $peer_gaps / $peer_gap_s / $peer_gap_max", "no more than the peer"),
    ("phase jumps", "$program_jumps", "peer $peer_jumps", ""),
    ("tone analysed (s)", "$program_tone_s", "peer $peer_tone_s", ""),
]
for name, value in (("inputFramesDropped", "$(counter inputFramesDropped)"),
                    ("serverUnderruns", "$(counter serverUnderruns)"),
                    ("outputSkips", "$(counter outputSkips)")):
    rows.append((name + " during the tone", "not logged" if value == "nan" else value, "", ""))
rows.append(("peak memory (VmHWM)", "$peak_memory", "", ""))
for row in rows:
    print("  %-38s %-22s %-32s %s" % row)
PY
