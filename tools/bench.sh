#!/usr/bin/env bash
# Builds and runs the benchmarks; --quick runs the timed ones briefly, to check
# that they work.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh --test
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMIRROTONE_TESTS=ON -DMIRROTONE_BENCHMARKS=ON
cmake --build build -j "$(nproc)" --target transforms_bench inverter_bench rate_stage_bench soak \
  mirrotone-invert cli_snr carrier_sweep carrier_finder_bench
args=()
[ "${1:-}" = "--quick" ] && args+=(--benchmark_min_time=0.01)
./build/bench/transforms_bench "${args[@]}"
./build/bench/inverter_bench "${args[@]}"
./build/bench/rate_stage_bench "${args[@]}"
./build/bench/carrier_sweep "${args[@]}"
QT_QPA_PLATFORM=offscreen ./build/bench/soak
# The live benchmark's measuring, on recordings of its own (seconds, no server).
python3 bench/program_bench_check.py
if [ "${1:-}" = "--quick" ]; then
  CLI_BENCH_SECONDS=10 CLI_BENCH_FILES=4 CLI_BENCH_FILE_SECONDS=5 bash bench/cli_bench.sh build
  ./build/bench/carrier_finder_bench --quick
  /usr/bin/time -f "carrier finder, 10 minutes streamed: peak resident %M KB" \
    ./build/bench/carrier_finder_bench --hour 600
else
  bash bench/cli_bench.sh build
  ./build/bench/carrier_finder_bench
  /usr/bin/time -f "carrier finder, an hour streamed: peak resident %M KB" \
    ./build/bench/carrier_finder_bench --hour
fi
if [ "${1:-}" != "--quick" ]; then
  cmake --build build -j "$(nproc)" --target mirrotone bare_window
  # About 40 minutes a server; the two run at once, each on servers of its own.
  for server in pulseaudio pipewire; do
    bash bench/program_bench.sh --server "$server" build/app/mirrotone > "build/bench-$server.txt" &
  done
  wait
  cat build/bench-pulseaudio.txt build/bench-pipewire.txt
fi
