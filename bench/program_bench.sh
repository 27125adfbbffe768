#!/usr/bin/env bash
# The real program on a private sound server under Xvfb, each figure beside a
# yardstick measured the same way in the same run: the peer, `parec | pacat`
# at one block's latency (46 ms), wherever it can do the same. Cases:
#   steady  start-up (beside a bare Qt window); the input-to-output trip on a
#           loop at the start and at the end; CPU per thread and context
#           switches (inverter on; beside a peer recording in the program's
#           quarter blocks; over the whole run); then the tone
#           passes for --duration: gaps, phase jumps, the driver's counters
#           (input frames dropped, server underruns, output skips) and how
#           much later the tone's marks come out at the end than at the start.
#   stalls  the program stopped 30, 80 and 300 ms, the server frozen 10 s, the
#           sinks suspended 10 s: the trip before, 5 s after, and when it came
#           back to no more than 5 ms above it (clicks on a loop); first a stop
#           of 0 ms, the measure's own noise, to read the others by; then the
#           same stalls with the tone passing (marked every half second): the
#           gaps, and the tone's own trip before, 5 s after and when it came
#           back.
#   burst   a pipe source given 2 s of tone at once, then nothing for 2 s, 15
#           times, and the same with 200 ms bursts (50 times): how much of the
#           tone was played, and the breaks beyond the writer's pauses.
#   drift   a pipe source fed by a writer running --drift-ppm fast (or slow)
#           against the sinks' clock for --drift-duration: counters, gaps, and
#           how much later the tone's marks come out at the end than at the
#           start (against the writer's own schedule, both on the wall clock:
#           the recording's times are taken from the wall times its pieces
#           came at, as null sinks keep a time of their own).
# A report, not a gate: never run in CI. It ends with one table (markdown).
# bench/program_bench_check.py checks its measuring on recordings made by a
# reference of its own (a few seconds, no sound server).
#
# Usage: program_bench.sh [--cases steady,stalls,burst,drift]
#                         [--server pulseaudio|pipewire] [--duration SECONDS]
#                         [--drift-duration SECONDS] [--drift-ppm 300[,-300]]
#                         [--steady-inverter off|on] [--bare PATH] <path to mirrotone>
# The driver is the program's choice, MIRROTONE_SOUND_DRIVER=pulse|portaudio.
# --duration (steady): 20 minutes by default for the sound-server driver,
# 60 s for PortAudio; --drift-duration: 10 minutes. The tone passes as it is
# (--steady-inverter off, the default) or inverted (on) in the steady run; the
# other cases pass it as it is. Each run has its
# own sound server, Xvfb and work folder, so runs on two servers can go at
# once. MIRROTONE_BENCH_DISPLAY=N runs Xvfb on :N; MIRROTONE_BENCH_KEEP=1
# keeps the recordings and logs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
tools="$here/program_bench_tools.py"
writer="$here/tone_writer.py"
py=/usr/bin/python3 # the system one has python3-xlib

steady_inverter=off duration="" drift_duration=600 drift_ppm=300 server=pulseaudio bare="" cases=steady,stalls,burst,drift
while [ $# -gt 1 ]; do
  case "$1" in
    --duration) duration=$2 ;;
    --drift-duration) drift_duration=$2 ;;
    --drift-ppm) drift_ppm=$2 ;;
    --server) server=$2 ;;
    --bare) bare=$2 ;;
    --cases) cases=$2 ;;
    --steady-inverter) steady_inverter=$2 ;;
    *) break ;;
  esac
  shift 2
done
usage() {
  sed -n '2,/^set -euo/p' "$0" | sed '$d' >&2
  exit 2
}
case "$server" in pulseaudio | pipewire) ;; *) usage ;; esac
case "$steady_inverter" in on | off) ;; *) usage ;; esac
for case_name in ${cases//,/ }; do
  case "$case_name" in steady | stalls | burst | drift) ;; *) usage ;; esac
done
[ $# -eq 1 ] || usage
wants() { [[ ",$cases," == *",$1,"* ]]; }
program=$(realpath "$1")
bare=$(realpath "${bare:-$(dirname "$program")/../bench/bare_window}")
driver=${MIRROTONE_SOUND_DRIVER:-default}
if [ -z "$duration" ]; then
  duration=60
  if [ "$driver" = default ] || [ "$driver" = pulse ]; then
    duration=1200
  fi
fi

work=$(mktemp -d /tmp/mirrotone-bench.XXXXXX)
pids=()
server_pids=()
stop_server() { :; }
bench_end() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  # A stall cut short must not leave anything stopped.
  for pid in "${server_pids[@]}" ${program_pid:-}; do kill -CONT "$pid" 2>/dev/null || true; done
  stop_server || true
  if [ -n "${MIRROTONE_BENCH_KEEP:-}" ]; then note "recordings and logs kept in $work"; else rm -rf "$work"; fi
}
trap bench_end EXIT
note() { echo "bench: [$SECONDS s] $*" >&2; }

# ---- the sound server (PulseAudio, or PipeWire with its pulse server) of
# tools/sound-server.sh, its environment exported; server_pids are the
# processes that serve sound, whose CPU is measured and which a freeze stops
# (not the session manager or the bus).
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
# tone: the tone's source (its monitor is what program and peer record while
# it passes); marked: the tone with marks closer together (stalls);
# prog_out, peer_out: what each plays then; silence: nothing.
# Each trip is measured on a loop sink of its own (a null sink whose streams
# were moved away can keep a latency of seconds), turned down by 12 dB so that
# a click's echoes die out (program_bench_tools.py clicktrain).
new_sink() { pactl load-module module-null-sink sink_name="$1" rate=11025 channels=1 >/dev/null; }
for sink in tone marked prog_out peer_out silence; do new_sink $sink; done
for sink in loop1 loop2 loop3 loop4 loop_program loop_peer; do
  new_sink $sink
  pactl set-sink-volume $sink -12dB
done
pactl set-default-source silence.monitor
pactl set-default-sink silence
format=(--rate=11025 --channels=1 --format=s16le)
mark_every=5 # seconds between the tone's marks
marked_every=0.5 # and between those of the tone for the stalls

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

# Makes `source` and `sink` the defaults and moves the processes' streams
# there. The defaults matter too: a driver may open a new stream (after an
# underrun, or when the server comes back), on the default devices.
place() {
  local source=$1 sink=$2
  shift 2
  pactl set-default-source "$source"
  pactl set-default-sink "$sink"
  route "$source" "$sink" "$@"
}

"$py" "$tools" clicktrain "$work/clicks-short.raw" 2.5
"$py" "$tools" clicktrain "$work/clicks-long.raw" 7
median() { sort -g | awk '$1 != "nan" {v[++n] = $1} END {print (n ? v[int((n + 1) / 2)] : "nan")}'; }

# Plays a click train into each loop sink while recording its monitor: the
# recordings are $work/NAME-SINK.raw.
click_loops() {
  local name=$1 train=$2 sink pid
  shift 2
  local recorders=() players=()
  for sink in "$@"; do
    parec -d "$sink.monitor" "${format[@]}" --latency-msec=5 >"$work/$name-$sink.raw" &
    recorders+=($!)
  done
  sleep 0.3
  for sink in "$@"; do
    pacat -d "$sink" "${format[@]}" --latency-msec=5 <"$train" &
    players+=($!)
  done
  for pid in "${players[@]}"; do wait "$pid" || true; done
  sleep 1
  kill "${recorders[@]}" 2>/dev/null || true
  for pid in "${recorders[@]}"; do wait "$pid" 2>/dev/null || true; done
}

# The trip of whatever loops the sink's monitor into the sink: the median over
# a short click train; prints milliseconds and the number of clicks that came
# round.
measure_trip() {
  local sink=$1 name=$2
  click_loops "$name" "$work/clicks-short.raw" "$sink"
  "$py" "$tools" looptrips "$work/$name-$sink.raw" >"$work/$name.trips"
  echo "$(awk '{print $2}' "$work/$name.trips" | median) $(awk '$2 != "nan"' "$work/$name.trips" | wc -l)"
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

# The peer from `source` to `sink`; prints the pids of its recorder and its
# player.
# $3: the recorder's latency, if not the peer's 46 ms.
start_peer() {
  local source=$1 sink=$2 latency=${3:---latency-msec=46} fifo
  fifo=$(mktemp -u "$work/peer.XXXXXX")
  mkfifo "$fifo"
  # Its complaints when it is stopped go to its log.
  parec -d "$source" "${format[@]}" "$latency" >"$fifo" 2>>"$work/peer.log" &
  echo $!
  pacat -d "$sink" "${format[@]}" --latency-msec=46 <"$fifo" 2>>"$work/peer.log" &
  echo $!
}
# Starts a peer and sets peer_rec, peer_play.
new_peer() {
  start_peer "$@" >"$work/peer.pids"
  read -r peer_rec peer_play < <(paste -sd ' ' "$work/peer.pids")
  pids+=("$peer_rec" "$peer_play")
}
stop_peer() { kill "$peer_rec" "$peer_play" 2>/dev/null || true; }

snapshot() {
  local name=$1
  shift
  "$py" "$tools" snapshot "$@" >"$work/$name.json"
}
cpu_between() { "$py" "$tools" cpu "$work/$1.json" "$work/$2.json" "$3"; }
log_size() { stat -c %s "$work/program.log"; }
# The counters' growth in the program's log between two offsets: "dropped underruns skips".
counters_between() {
  "$py" "$tools" counters "$work/program.log" "$1" "$2" | awk '{printf "%s ", $3} END {print ""}'
}
# Gaps in a recording of the tone: "count total-seconds longest-ms jumps seconds".
tone_gaps() { "$py" "$tools" tone "$1" | awk '{print $4, $5, $6, $7, $8}'; }

# Starts recorders on the sinks' monitors: $work/NAME-SINK.raw; sets recorders.
# --stamped: each piece is stamped with the wall time it came
# (NAME-SINK.stamps), for how fast the sinks ran against the wall clock.
record() {
  local stamped=false name sink latency
  if [ "$1" = --stamped ]; then
    stamped=true
    shift
  fi
  name=$1
  shift
  recorders=()
  for sink in "$@"; do
    # The monitor that program and peer record from is recorded at their own
    # 46 ms: a recorder asking less sets the source's pace for every stream
    # on it (on PulseAudio the program's sound thread woke 142 times a second
    # instead of 105), as nothing does on a desktop where only they record.
    latency=20
    case $sink in tone | marked) latency=46 ;; esac
    if $stamped; then
      parec -d "$sink.monitor" "${format[@]}" --latency-msec=$latency |
        "$py" "$tools" stamp "$work/$name-$sink.raw" "$work/$name-$sink.stamps" &
    else
      parec -d "$sink.monitor" "${format[@]}" --latency-msec=$latency >"$work/$name-$sink.raw" &
    fi
    recorders+=($!)
    pids+=($!)
  done
}
# How fast recording NAME ran against the wall clock (ppm).
sink_clock() { "$py" "$tools" clock "$work/$1.stamps" | awk '{print $3}'; }
# For lateness: the marks in $work/MARKS.marks, of the stamped recording
# $work/RECORDING, on the wall clock less START (wall_marks MARKS RECORDING START).
wall_marks() { echo "wall:$work/$1.marks:$work/$2.stamps:$3"; }
stop_recording() {
  local pid
  kill "${recorders[@]}" 2>/dev/null || true
  for pid in "${recorders[@]}"; do wait "$pid" 2>/dev/null || true; done
}

# One line of the closing table: case, figure, program, peer, aim.
row() { printf '%s\t%s\t%s\t%s\t%s\n' "$@" >>"$work/rows.tsv"; }
: >"$work/rows.tsv"
gaps_text() { echo "$1 / $2 s / $3 ms"; } # count, total, longest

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
range() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%s-%s", lo, hi}'; }
if wants steady; then
  note "start-up"
  mapfile -t program_maps < <(map_times program "$program")
  mapfile -t bare_maps < <(map_times bare "$bare")
  row steady "window mapped (ms, median of 3)" \
    "$(printf '%s\n' "${program_maps[@]}" | median) ($(range "${program_maps[@]}"))" \
    "bare Qt window $(printf '%s\n' "${bare_maps[@]}" | median) ($(range "${bare_maps[@]}"))" \
    "within 60 ms of the bare window"
fi

# ---- the tone, with a mark every $mark_every s; it runs to the end

note "tone source, idle server"
# A deep buffer for the tone's player: on a busy machine a short one runs dry,
# and its gaps would be counted against program and peer alike.
"$py" "$writer" --mark-every $mark_every | pacat -d tone "${format[@]}" --latency-msec=200 &
pids+=($!)
# The same tone marked every $marked_every s, for the trip around a stall.
"$py" "$writer" --mark-every $marked_every | pacat -d marked "${format[@]}" --latency-msec=200 &
pids+=($!)
sleep 3
window_seconds=30
if wants steady; then
  snapshot idle "${server_pids[@]}" && sleep "$window_seconds" && snapshot idle-end "${server_pids[@]}"
fi

note "peer: parec | pacat at 46 ms"
new_peer loop1.monitor loop1
sleep 3
if wants steady; then
  read -r peer_trip_start peer_clicks_start < <(measure_trip loop1 peer-start) || true
fi
# A fresh peer on the tone: on PipeWire, the one on the loop played silence
# after it was moved.
stop_peer
new_peer tone.monitor peer_out
sleep 2
if wants steady; then
  snapshot peer "$peer_rec" "$peer_play" && snapshot server-peer "${server_pids[@]}"
  sleep "$window_seconds"
  snapshot peer-end "$peer_rec" "$peer_play" && snapshot server-peer-end "${server_pids[@]}"
fi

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
if wants steady; then
  read -r program_trip_start program_clicks_start < <(measure_trip loop2 program-start) || true
fi
place tone.monitor prog_out "$program_pid"
if wants steady; then
  xdotool mousemove --window "$window" 59 33 click 1 # the Invert lamp
  sleep 2
  # The peer beside it in the same window: on PulseAudio the program's short
  # fragments set the source's pace, and the peer's recorder wakes with them.
  snapshot program "$program_pid" && snapshot peer-beside "$peer_rec" "$peer_play" &&
    snapshot server-both "${server_pids[@]}"
  sleep "$window_seconds"
  snapshot program-end "$program_pid" && snapshot peer-beside-end "$peer_rec" "$peer_play" &&
    snapshot server-both-end "${server_pids[@]}"
  peak_memory=$(awk '/VmHWM/ {print $2 " " $3}' "/proc/$program_pid/status")
  xdotool mousemove --window "$window" 59 33 click 1 # inverter off: the tone passes as it is
  # The same job at the same pace: a peer whose recorder asks the program's
  # pieces, a quarter block (on PipeWire each recorder gets the pieces it asks,
  # and the peer's 46 ms cost it fewer wake-ups and a longer trip).
  stop_peer
  new_peer tone.monitor peer_out --latency=256
  sleep 2
  snapshot program-paced "$program_pid" && snapshot peer-paced "$peer_rec" "$peer_play"
  sleep "$window_seconds"
  snapshot program-paced-end "$program_pid" && snapshot peer-paced-end "$peer_rec" "$peer_play"
  stop_peer
  new_peer tone.monitor peer_out
fi
sleep 2

# ---- steady: the tone passes for $duration s

if wants steady; then
  note "steady: program and peer pass the tone for $duration s (inverter $steady_inverter)"
  invert_lamp() { xdotool mousemove --window "$window" 59 33 click 1; }
  if [ "$steady_inverter" = on ]; then
    invert_lamp
    sleep 2
  fi
  log_start=$(log_size)
  # The tone's own monitor beside the two outputs, all three started at once:
  # each mark's lateness is measured against its passing at the input.
  record --stamped steady tone prog_out peer_out
  snapshot run-program "$program_pid" && snapshot run-peer "$peer_rec" "$peer_play"
  sleep "$duration"
  snapshot run-program-end "$program_pid" && snapshot run-peer-end "$peer_rec" "$peer_play"
  stop_recording
  log_end=$(log_size)
  if [ "$steady_inverter" = on ]; then invert_lamp; fi

  note "trip at the end"
  read -r program_trip_end program_clicks_end < <(program_trip_on_loop loop3 program-end) || true
  # A fresh peer beside it: one that was moved keeps what piled up in its pipe meanwhile.
  stop_peer
  new_peer loop4.monitor loop4
  sleep 3
  read -r peer_trip_end peer_clicks_end < <(measure_trip loop4 peer-end) || true
  stop_peer
  new_peer tone.monitor peer_out
  place tone.monitor prog_out "$program_pid"

  {
    echo "CPU, per thread (inverter on, tone passing, ${window_seconds} s each):"
    cpu_between program program-end program
    cpu_between peer-beside peer-beside-end peer-beside
    echo "The peer alone, before the program started:"
    cpu_between peer peer-end peer
    echo "Inverter off, beside a peer whose recorder asks quarter blocks (${window_seconds} s each):"
    cpu_between program-paced program-paced-end program-paced
    cpu_between peer-paced peer-paced-end peer-paced
    echo "The sound server's CPU:"
    cpu_between idle idle-end server-idle
    cpu_between server-peer server-peer-end server-with-peer
    cpu_between server-both server-both-end server-with-both
    echo "CPU over the steady run (inverter off, tone passing, $duration s):"
    cpu_between run-program run-program-end run-program
    cpu_between run-peer run-peer-end run-peer
  } | tee "$work/cpu.txt" | grep -v '^RESULT'
  result() { awk -v key="$1" -v n="${2:-3}" '$1 == "RESULT" && $2 == key {print $n; exit}' "$work/cpu.txt"; }
  for n in program peer; do "$py" "$tools" marks "$work/steady-${n/program/prog}_out.raw" >"$work/steady-$n.marks"; done
  "$py" "$tools" marks "$work/steady-tone.raw" >"$work/steady-tone.marks"
  # Each sink keeps a time of its own, and may lose time unevenly: the marks
  # are set on the wall clock by their recordings' stamps.
  tone_clock=$(sink_clock steady-tone) prog_clock=$(sink_clock steady-prog_out) peer_clock=$(sink_clock steady-peer_out)
  steady_start=$(awk 'NR == 1 {print $2}' "$work/steady-tone.stamps")
  late() {
    "$py" "$tools" lateness "$(wall_marks steady-tone steady-tone "$steady_start")" \
      "$(wall_marks "steady-$1" "steady-$2" "$steady_start")" x $mark_every |
      awk '{print $3, $4, $5, $6, $7}'
  }
  read -r _ _ program_growth program_marks program_spread < <(late program prog_out) || true
  read -r _ _ peer_growth peer_marks peer_spread < <(late peer peer_out) || true
  read -r ig_n ig_s ig_max ig_jumps _ < <(tone_gaps "$work/steady-tone.raw") || true
  read -r pg_n pg_s pg_max pg_jumps pg_secs < <(tone_gaps "$work/steady-prog_out.raw") || true
  read -r qg_n qg_s qg_max qg_jumps qg_secs < <(tone_gaps "$work/steady-peer_out.raw") || true
  read -r dropped underruns skips < <(counters_between "$log_start" "$log_end") || true
  serving_program=$(awk -v a="$(result server-with-both)" -v b="$(result server-with-peer)" 'BEGIN {printf "%.2f", a - b}')
  serving_peer=$(awk -v a="$(result server-with-peer)" -v b="$(result server-idle)" 'BEGIN {printf "%.2f", a - b}')

  row steady "CPU, whole program (inverter on, ${window_seconds} s; peer in the same window)" "$(result program) %" "$(result peer-beside) %" "<= peer"
  row steady "context switches (inverter on, /s)" "$(result program 4)" "$(result peer-beside 4)" "<= peer"
  row steady "CPU beside a peer recording in quarter blocks as the program does (inverter off, ${window_seconds} s)" \
    "$(result program-paced) %" "$(result peer-paced) %" ""
  row steady "context switches beside that peer (/s)" "$(result program-paced 4)" "$(result peer-paced 4)" ""
  row steady "server CPU serving it" "$serving_program %" "$serving_peer %" "<= peer"
  row steady "CPU over the run (inverter $steady_inverter)" "$(result run-program) %" "$(result run-peer) %" "<= peer"
  row steady "context switches over the run (/s)" "$(result run-program 4)" "$(result run-peer 4)" "<= peer"
  row steady "trip at the start (ms, loop)" "$program_trip_start ($program_clicks_start clicks)" "$peer_trip_start ($peer_clicks_start clicks)" ""
  row steady "trip at the end (ms, loop, after a move; peer fresh)" "$program_trip_end ($program_clicks_end clicks)" "$peer_trip_end ($peer_clicks_end clicks)" ""
  row steady "trip growth over $duration s (ms, tone marks)" "$program_growth ($program_marks marks, spread $program_spread)" "$peer_growth ($peer_marks marks, spread $peer_spread)" "<= peer"
  row steady "the recorded sinks' clocks against the wall (ppm over the run; the growth is on the wall's; the tone's: $tone_clock)" \
    "$prog_clock" "$peer_clock" ""
  row steady "gaps (count / total / longest)" "$(gaps_text "$pg_n" "$pg_s" "$pg_max")" "$(gaps_text "$qg_n" "$qg_s" "$qg_max")" "<= peer"
  # Inverted, the tone is no longer one clean sine (its residual is some 7 %
  # of its level): phase jumps cannot be told from it.
  [ "$steady_inverter" = off ] || pg_jumps="n/a (inverted)"
  row steady "phase jumps" "$pg_jumps" "$qg_jumps" "<= peer"
  row steady "gaps / phase jumps in the tone going in (the machine's share)" "$(gaps_text "$ig_n" "$ig_s" "$ig_max") / $ig_jumps" "" "none"
  row steady "tone analysed (s)" "$pg_secs" "$qg_secs" ""
  row steady "output skips / server underruns / input frames dropped" "$skips / $underruns / $dropped" "" "no skip"
  row steady "peak memory (VmHWM)" "$peak_memory" "" ""
fi

# ---- stalls

# Stops what the stall stops, for its time, and starts it again; prints the
# wall time it resumed.
stall() {
  local kind=$1 program_sink=$2 peer_sink=$3
  case "$kind" in
    program-*)
      kill -STOP "$program_pid"
      sleep "$(awk -v ms="${kind#program-}" 'BEGIN {print ms / 1000}')"
      kill -CONT "$program_pid"
      ;;
    server)
      kill -STOP "${server_pids[@]}"
      sleep 10
      kill -CONT "${server_pids[@]}"
      ;;
    suspend)
      pactl suspend-sink "$program_sink" 1
      pactl suspend-sink "$peer_sink" 1
      sleep 10
      pactl suspend-sink "$program_sink" 0
      pactl suspend-sink "$peer_sink" 0
      ;;
  esac
  date +%s.%N
}
stall_name() {
  case "$1" in
    program-0) echo "program stopped 0 ms (a control)" ;;
    program-*) echo "program stopped ${1#program-} ms" ;;
    server) echo "server frozen 10 s" ;;
    suspend) echo "sinks suspended 10 s" ;;
  esac
}
# A stop of no time first: the trip wanders by itself (on PipeWire its steps
# come and go), and a stall is read beside what the same measure finds with
# nothing stopped.
stall_kinds=(program-0 program-30 program-80 program-300 server suspend)

if wants stalls; then
  note "stalls: the trip, program and peer each on a loop"
  stop_peer
  new_peer loop_peer.monitor loop_peer
  place loop_program.monitor loop_program "$program_pid"
  sleep 5
  # Settles a click train recorded after a resume: "trip-5-s-after back-after-s".
  settle() {
    local trips=$1 before=$2 offset=$3
    [ "$before" != nan ] || {
      echo "nan nan"
      return
    }
    awk -v o="$offset" '{print $1 + o, $2}' "$trips" | "$py" "$tools" settle "$before"
  }
  # nan: no click came round within 2 s (lost, or a trip longer than that).
  shown() { sed 's/nan/none/g' "$1"; }
  for kind in "${stall_kinds[@]}"; do
    note "  $(stall_name "$kind")"
    # A fresh peer for each stall: what piled up in its pipe stays there.
    stop_peer
    new_peer loop_peer.monitor loop_peer
    sleep 3
    click_loops "stall-$kind-before" "$work/clicks-short.raw" loop_program loop_peer
    resumed=$(stall "$kind" loop_program loop_peer)
    started=$(date +%s.%N)
    click_loops "stall-$kind-after" "$work/clicks-long.raw" loop_program loop_peer
    offset=$(awk -v a="$started" -v b="$resumed" 'BEGIN {print a - b}')
    for who in program peer; do
      "$py" "$tools" looptrips "$work/stall-$kind-before-loop_$who.raw" >"$work/stall-$kind-$who.before"
      "$py" "$tools" looptrips "$work/stall-$kind-after-loop_$who.raw" >"$work/stall-$kind-$who.after"
      before=$(awk '{print $2}' "$work/stall-$kind-$who.before" | median)
      read -r after back < <(settle "$work/stall-$kind-$who.after" "$before" "$offset") || true
      printf '%s %s %s\n' "$before" "$after" "$back" >"$work/stall-$kind-$who.result"
    done
    sleep 3
  done

  note "stalls: the gaps and the tone's own trip, program and peer passing the tone"
  stop_peer
  new_peer marked.monitor peer_out
  place marked.monitor prog_out "$program_pid"
  sleep 5
  # The tone's trip from its marks (every half second) before the stall, and
  # after it: "before trip-5-s-after back-after-s".
  # On the wall clock, from the recordings' stamps: a frozen server's sinks
  # each lose time of their own, and by their own times the marks after it no
  # longer pair.
  marked_trip() {
    local who=$1 since=$2 before
    "$py" "$tools" marks "$work/stall-$kind-tone-$who.raw" >"$work/stall-$kind-tone-$who.marks"
    "$py" "$tools" marklags "$(wall_marks "stall-$kind-tone-marked" "stall-$kind-tone-marked" "$started")" \
      "$(wall_marks "stall-$kind-tone-$who" "stall-$kind-tone-$who" "$started")" \
      $marked_every "$since" >"$work/stall-$kind-tone-$who.lags"
    before=$(awk -v s="$since" '$1 < -s + 1.9 {print $2}' "$work/stall-$kind-tone-$who.lags" | median)
    echo "$before $(awk '$1 >= 0' "$work/stall-$kind-tone-$who.lags" | settle /dev/stdin "$before" 0)"
  }
  for kind in "${stall_kinds[@]}"; do
    note "  $(stall_name "$kind")"
    stop_peer
    new_peer marked.monitor peer_out
    sleep 3
    log_start=$(log_size)
    started=$(date +%s.%N)
    record --stamped "stall-$kind-tone" marked prog_out peer_out
    sleep 2
    resumed=$(stall "$kind" prog_out peer_out)
    sleep 7
    stop_recording
    since=$(awk -v a="$resumed" -v b="$started" 'BEGIN {print a - b}')
    "$py" "$tools" marks "$work/stall-$kind-tone-marked.raw" >"$work/stall-$kind-tone-marked.marks"
    read -r pm_before pm_after pm_back < <(marked_trip prog_out "$since" | sed 's/nan/none/g') || true
    read -r qm_before qm_after qm_back < <(marked_trip peer_out "$since" | sed 's/nan/none/g') || true
    read -r dropped underruns skips < <(counters_between "$log_start" "$(log_size)") || true
    read -r pg_n pg_s pg_max _ < <(tone_gaps "$work/stall-$kind-tone-prog_out.raw") || true
    read -r qg_n qg_s qg_max _ < <(tone_gaps "$work/stall-$kind-tone-peer_out.raw") || true
    read -r p_before p_after p_back < <(shown "$work/stall-$kind-program.result")
    read -r q_before q_after q_back < <(shown "$work/stall-$kind-peer.result")
    name=$(stall_name "$kind")
    if [[ $kind == program-* ]]; then
      row stalls "$name: trip before -> 5 s after (ms)" "$p_before -> $p_after" "not stalled" "at most 5 ms above"
      row stalls "$name: back to at most 5 ms above before, after (s)" "${p_back/none/not by 7 s}" "" "<= 5"
      row stalls "$name: the tone's trip before -> 5 s after (ms, marks); back after (s)" "$pm_before -> $pm_after; ${pm_back/none/not by 7 s}" "not stalled" "at most 5 ms above; <= 5"
      row stalls "$name: gaps (count / total / longest)" "$(gaps_text "$pg_n" "$pg_s" "$pg_max")" "not stalled" "<= peer"
    else
      row stalls "$name: trip before -> 5 s after (ms)" "$p_before -> $p_after" "$q_before -> $q_after" "at most 5 ms above"
      row stalls "$name: back to at most 5 ms above before, after (s)" "${p_back/none/not by 7 s}" "${q_back/none/not by 7 s}" "<= 5"
      if [ "$kind" = suspend ] && [ "$server" = pipewire ]; then
        # PipeWire's pulse server hands a record stream on a suspended sink's
        # monitor silence for good: the recorders here, which must stay on
        # for the marks, hear nothing from the suspend on. The loop's trip
        # above is measured by recorders started after it.
        unheard="n/a: the recorders on the suspended sinks fall silent on PipeWire"
        row stalls "$name: the tone's trip before -> 5 s after (ms, marks); back after (s)" "$unheard" "$unheard" "at most 5 ms above; <= 5"
        row stalls "$name: gaps (count / total / longest)" "$unheard" "$unheard" "<= peer"
      else
        row stalls "$name: the tone's trip before -> 5 s after (ms, marks); back after (s)" "$pm_before -> $pm_after; ${pm_back/none/not by 7 s}" "$qm_before -> $qm_after; ${qm_back/none/not by 7 s}" "at most 5 ms above; <= 5"
        row stalls "$name: gaps (count / total / longest)" "$(gaps_text "$pg_n" "$pg_s" "$pg_max")" "$(gaps_text "$qg_n" "$qg_s" "$qg_max")" "<= peer"
      fi
    fi
    row stalls "$name: output skips / server underruns / input frames dropped" "$skips / $underruns / $dropped" "" ""
    sleep 3
  done
fi

# ---- a pipe source: the writer sets its pace

# Loads a pipe source named `name` (the module makes the FIFO) and puts
# program and a fresh peer on it, playing to prog_out and peer_out.
pipe_source() {
  local name=$1
  pipe_module=$(pactl load-module module-pipe-source source_name="$name" file="$work/$name.fifo" \
    format=s16le rate=11025 channels=1)
  for _ in $(seq 50); do
    [ -p "$work/$name.fifo" ] && break
    sleep 0.1
  done
}
onto_pipe_source() {
  local name=$1
  stop_peer
  place "$name" prog_out "$program_pid"
  new_peer "$name" peer_out
}
off_pipe_source() {
  stop_peer
  place tone.monitor prog_out "$program_pid"
  new_peer tone.monitor peer_out
  pactl unload-module "$pipe_module" || true
}

if wants burst; then
  for shape in "2 2 15" "0.2 0.2 50"; do
    read -r on off count <<<"$shape"
    note "burst: ${on} s of tone at once, then ${off} s of nothing, $count times"
    pipe_source burst
    onto_pipe_source burst
    sleep 3
    log_start=$(log_size)
    record "burst-$on" prog_out peer_out
    sleep 1
    "$py" "$writer" --burst "$on" "$off" "$count" --out "$work/burst.fifo"
    sleep 3
    stop_recording
    read -r dropped underruns skips < <(counters_between "$log_start" "$(log_size)") || true
    off_pipe_source
    read -r _ _ p_played p_breaks < <("$py" "$tools" burst "$work/burst-$on-prog_out.raw" "$on" "$count") || true
    read -r _ _ q_played q_breaks < <("$py" "$tools" burst "$work/burst-$on-peer_out.raw" "$on" "$count") || true
    row burst "${on} s bursts: tone played" "$p_played %" "$q_played %" ">= 99 %"
    row burst "${on} s bursts: gaps in the tone" "$p_breaks" "$q_breaks" "<= peer"
    row burst "${on} s bursts: output skips / server underruns / input frames dropped" "$skips / $underruns / $dropped" "" ""
    sleep 2
  done
fi

if wants drift; then
  for ppm in ${drift_ppm//,/ }; do
    note "drift: a source $ppm ppm off the sinks' clock for $drift_duration s"
    pipe_source drift
    "$py" "$writer" --paced "$ppm" --mark-every $mark_every --out "$work/drift.fifo" \
      --log "$work/drift-$ppm.writer" &
    drift_writer=$!
    pids+=("$drift_writer")
    onto_pipe_source drift
    sleep 5
    log_start=$(log_size)
    started=$(date +%s.%N)
    record --stamped "drift-$ppm" prog_out peer_out
    snapshot drift-program "$program_pid" && snapshot drift-peer "$peer_rec" "$peer_play"
    sleep "$drift_duration"
    snapshot drift-program-end "$program_pid" && snapshot drift-peer-end "$peer_rec" "$peer_play"
    stop_recording
    read -r dropped underruns skips < <(counters_between "$log_start" "$(log_size)") || true
    kill "$drift_writer" 2>/dev/null || true
    wait "$drift_writer" 2>/dev/null || true
    off_pipe_source
    late_writer=$(awk '$1 == "late" {printf "%.1f", $2 * 1000}' "$work/drift-$ppm.writer")
    for who in program peer; do
      "$py" "$tools" marks "$work/drift-$ppm-${who/program/prog}_out.raw" >"$work/drift-$ppm-$who.marks"
    done
    # The writer keeps the wall clock's time and the recordings their sink's:
    # each mark's time out is taken on the wall clock, by its recording's stamps.
    p_clock=$(sink_clock "drift-$ppm-prog_out") q_clock=$(sink_clock "drift-$ppm-peer_out")
    late() {
      "$py" "$tools" lateness "log:$work/drift-$ppm.writer:$started" \
        "$(wall_marks "drift-$ppm-$1" "drift-$ppm-$2" "$started")" x $mark_every |
        awk '{print $3, $4, $5, $6, $7}'
    }
    read -r p_first p_last p_growth p_marks p_spread < <(late program prog_out) || true
    read -r q_first q_last q_growth q_marks q_spread < <(late peer peer_out) || true
    read -r pg_n pg_s pg_max pg_jumps _ < <(tone_gaps "$work/drift-$ppm-prog_out.raw") || true
    read -r qg_n qg_s qg_max qg_jumps _ < <(tone_gaps "$work/drift-$ppm-peer_out.raw") || true
    cpu_between drift-program drift-program-end drift-program >"$work/drift-cpu.txt"
    cpu_between drift-peer drift-peer-end drift-peer >>"$work/drift-cpu.txt"
    drift_cpu() { awk -v key="$1" -v n="$2" '$1 == "RESULT" && $2 == key {print $n}' "$work/drift-cpu.txt"; }
    c="${ppm} ppm"
    row drift "$c: trip growth over $drift_duration s (ms, tone marks)" \
      "$p_growth ($p_first -> $p_last, $p_marks marks)" "$q_growth ($q_first -> $q_last, $q_marks marks)" "steady (within 2 ms); <= peer"
    row drift "$c: the recorded sink's clock against the wall (ppm over the run; the growth is on the wall's)" "$p_clock" "$q_clock" ""
    row drift "$c: gaps (count / total / longest)" "$(gaps_text "$pg_n" "$pg_s" "$pg_max")" "$(gaps_text "$qg_n" "$qg_s" "$qg_max")" "<= peer"
    row drift "$c: phase jumps" "$pg_jumps" "$qg_jumps" ""
    row drift "$c: output skips / server underruns / input frames dropped" "$skips / $underruns / $dropped" "" "no skip"
    row drift "$c: CPU / context switches (/s)" "$(drift_cpu drift-program 3) % / $(drift_cpu drift-program 4)" \
      "$(drift_cpu drift-peer 3) % / $(drift_cpu drift-peer 4)" "<= peer"
    row drift "$c: the writer's worst lateness (ms)" "$late_writer" "" "small beside the growth"
    sleep 2
  done
fi

"$py" "$root/tests/e2e/close_window.py" "$window"
timeout 10 tail --pid="$program_pid" -f /dev/null || note "the program did not exit"

# ---- the table

echo
echo "Driver $driver on $server ($(pactl info | awk -F': ' '/^Server Name/ {print $2}')); cases $cases"
echo
echo "| case | figure | program | peer | aim |"
echo "|---|---|---|---|---|"
awk -F'\t' '{printf "| %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5}' "$work/rows.tsv"
echo
echo "Trips in ms on a loop (clicks); 'none': no click came round within 2 s (lost, or a"
echo "longer trip). Growth: how much later the tone's marks came out at the end than at the"
echo "start (1 ms resolution; the drift's start and end figures are against the writer's"
echo "schedule, less the recorder's start-up, on the wall clock). Gaps: tone below a tenth of its level for"
echo "more than 10 ms (steady, stalls: 5 ms windows, any length). Bursts come as fast as they"
echo "play on average: kept whole, they play as one unbroken tone."
