#!/usr/bin/env bash
# Installs what is missing, builds Mirrotone and runs every test: once in the
# normal build, once more with AddressSanitizer and UndefinedBehaviorSanitizer,
# then the program itself end to end, installed and as a Debian package
# (installed with apt-get and purged again), and bounded fuzzing runs of
# the window description parser and the picture decoder. The sound tests get a
# private PulseAudio server (ctest starts it) and run once more on PipeWire,
# the window tests Qt's offscreen platform, the end-to-end run Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh --test
jobs=$(nproc)

echo "== format"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

echo "== build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMIRROTONE_TESTS=ON -DMIRROTONE_BENCHMARKS=ON
cmake --build build -j "$jobs"
# A sound test plays real streams on a machine it shares: one that fails is run
# once more (its first output stays in the log), and fails the run only if it
# fails again.
sound_retry=(--repeat until-pass:2)
ctest --test-dir build --output-on-failure -j "$jobs" -LE sound
ctest --test-dir build --output-on-failure -j "$jobs" -L sound "${sound_retry[@]}"
echo "== the sound tests again, on PipeWire"
MIRROTONE_SOUND_SERVER=pipewire ctest --test-dir build -L sound --output-on-failure -j "$jobs" \
  "${sound_retry[@]}"

echo "== build and test with sanitizers"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DMIRROTONE_SANITIZE=ON
cmake --build build-sanitize -j "$jobs"
sanitized=(env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp")
"${sanitized[@]}" ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -LE sound
"${sanitized[@]}" ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -L sound \
  "${sound_retry[@]}"

echo "== the program end to end, on PulseAudio and on PipeWire"
bash tests/e2e/program_e2e.sh build/app/mirrotone
MIRROTONE_SOUND_SERVER=pipewire bash tests/e2e/program_e2e.sh build/app/mirrotone

echo "== the desktop install"
bash tests/install/install_check.sh build

echo "== the Debian package, installed and purged"
bash tests/install/package_check.sh

echo "== fuzz the window description parser"
CXX=clang++ cmake -S . -B build-fuzz -DMIRROTONE_FUZZ=ON
cmake --build build-fuzz -j "$jobs"
mkdir -p build-fuzz/corpus
./build-fuzz/tests/fuzz/form_text_fuzz -max_total_time="${FUZZ_SECONDS:-60}" build-fuzz/corpus resources/forms
echo "== fuzz the picture decoder (an allocation over 64 MB counts as a crash)"
mkdir -p build-fuzz/bmp-corpus
./build-fuzz/tests/fuzz/bmp_format_fuzz -max_total_time="${FUZZ_SECONDS:-60}" -malloc_limit_mb=64 \
  build-fuzz/bmp-corpus resources/lamps resources/digits
