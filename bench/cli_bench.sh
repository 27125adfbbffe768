#!/usr/bin/env bash
# mirrotone-invert on ten minutes of speech at 11025 Hz and at 44.1 kHz, mono:
# wall time, throughput as a multiple of real time and peak memory, beside sox
# converting the same file to 11025 Hz and back (the rate conversion alone),
# measured in the same run; and the spectral-magnitude SNR of inverting twice.
# Usage: cli_bench.sh [BUILD_DIR]   (needs mirrotone-invert and cli_snr built)
set -euo pipefail
build=$(realpath "${1:-build}")
program=$build/cli/mirrotone-invert
snr=$build/bench/cli_snr
seconds=${CLI_BENCH_SECONDS:-600}
runs=3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

espeak-ng -w voice.wav "Inverted speech comes through a receiver as a scramble of \
  sounds. Turned around once more about the same point it is plain again, and the \
  listener hears every word as it was spoken. The recordings are long, and the \
  program goes through them many times faster than they play."

# best_of COMMAND...: the shortest wall time of a few runs, the processor time
# (user and system) of that run, then the largest resident set of any (kB), from
# GNU time. On a loaded machine the processor time is the steadier figure.
best_of() {
  local best="" best_cpu="" peak=0
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %U %S %M" -o timing "$@" >/dev/null 2>&1
    read -r wall user system kb <timing
    if [ -z "$best" ] || awk "BEGIN{exit !($wall < $best)}"; then
      best=$wall
      best_cpu=$(awk "BEGIN{print $user + $system}")
    fi
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  echo "$best $best_cpu $peak"
}

# report RATE WHAT WALL CPU KB
report() {
  awk -v rate="$1" -v what="$2" -v wall="$3" -v cpu="$4" -v kb="$5" -v sound="$seconds" 'BEGIN{
    printf "%-7s %-26s %7.2f %9.0f %7.2f %9.0f %8.1f\n", rate, what, wall,
      sound / (wall > 0 ? wall : 0.01), cpu, sound / (cpu > 0 ? cpu : 0.01), kb / 1024 }'
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-7s %-26s %7s %9s %7s %9s %8s\n' rate what "wall s" "x (wall)" "cpu s" "x (cpu)" "peak MB"
for rate in 11025 44100; do
  sox voice.wav -r "$rate" -b 16 one.wav
  length=$(soxi -D one.wav)
  repeats=$(awk "BEGIN{print int($seconds / $length) + 1}")
  sox one.wav in.wav repeat "$repeats" trim 0 "$seconds"

  read -r wall cpu kb < <(best_of "$program" --quiet -y in.wav out.wav)
  report "$rate" "mirrotone-invert" "$wall" "$cpu" "$kb"

  # The yardstick: sox to 11025 Hz and back, what a pipeline around the engine needs.
  cat >sox_both.sh <<SOX
sox in.wav -r 11025 low.wav && sox low.wav -r $rate back.wav
SOX
  read -r wall cpu kb < <(best_of bash sox_both.sh)
  report "$rate" "sox to 11025 Hz and back" "$wall" "$cpu" "$kb"

  # Inverting twice with the same point, against the input (one minute of it).
  "$program" --quiet -y out.wav twice.wav
  sox in.wav -r 11025 ref.wav trim 0 60
  sox twice.wav -r 11025 got.wav trim 0 60
  echo "$rate   double-inversion SNR (100..3300 Hz): $("$snr" ref.wav got.wav)"
done

# Memory does not grow with the length: an hour at 44.1 kHz.
sox in.wav hour.wav repeat 5
read -r wall cpu kb < <(runs=1 best_of "$program" --quiet -y hour.wav hour_out.wav)
echo "one hour at 44100 Hz: ${wall} s wall, ${cpu} s cpu, peak $(awk "BEGIN{print $kb / 1024}") MB"
# Many files: one-minute recordings at 44.1 kHz into a folder, one job and two,
# beside the same files one after the other in a shell loop.
files=${CLI_BENCH_FILES:-100}
file_seconds=${CLI_BENCH_FILE_SECONDS:-60}
mkdir -p many
sox in.wav -r 44100 many/0.wav trim 0 "$file_seconds"
for i in $(seq 1 $((files - 1))); do cp many/0.wav "many/$i.wav"; done
cat >loop.sh <<LOOP
rm -rf looped && mkdir looped && for f in many/*.wav; do "$program" --quiet "\$f" "looped/\${f#many/}" || exit 1; done
LOOP
read -r wall cpu kb < <(runs=1 best_of bash loop.sh)
echo "$files files of ${file_seconds} s, one after another: ${wall} s wall, ${cpu} s cpu"
for jobs in 1 2; do
  read -r wall cpu kb < <(runs=1 best_of "$program" --quiet -y --jobs "$jobs" --output-dir batch many/*.wav)
  [ "$(ls batch | wc -l)" -eq "$files" ] || { echo "the batch wrote $(ls batch | wc -l) files"; exit 1; }
  echo "$files files of ${file_seconds} s, --jobs $jobs: ${wall} s wall, ${cpu} s cpu, $(awk "BEGIN{printf \"%.0f\", $files * $file_seconds / $wall}")x real time"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
