#!/usr/bin/env bash
# Installs what is missing for building and running (no test tools, no sound
# server of its own), builds Mirrotone and starts it. Builds the command line,
# build/cli/mirrotone-invert, on the way.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh --run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMIRROTONE_TESTS=OFF -DMIRROTONE_BENCHMARKS=OFF
cmake --build build -j "$(nproc)" --target mirrotone mirrotone-invert
exec ./build/app/mirrotone
