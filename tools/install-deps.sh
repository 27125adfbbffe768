#!/usr/bin/env bash
# Installs what Mirrotone needs on Debian 12, only what is missing; runs apt-get
# as root, or through sudo otherwise.
#
#   install-deps.sh --run    what building and running need (tools/run.sh)
#   install-deps.sh [--test] that and what the tests and benchmarks need
#
# The run set is safe on a user's own desktop: it adds no sound server, X
# server or test tool, so the desktop's sound (PipeWire or PulseAudio) stays
# as it is.
set -euo pipefail

# Building and running.
run_packages=(
  build-essential cmake pkg-config
  qt6-base-dev libgl-dev libxcb1-dev
  portaudio19-dev libpulse-dev libsamplerate0-dev libasound2-plugins
  # mirrotone-invert: sound files, rate conversion, its man page
  libsndfile1-dev libsoxr-dev libcli11-dev help2man
  # mirrotone-invert: the transform under its carrier finder
  libfftw3-dev
  # tools/package.sh: CPack reads the programs' dependencies with dpkg-dev
  # (build-essential brings it) and their kind with file
  dpkg-dev file
)

# Tests, fuzzing and benchmarks: private sound and X servers, the tools that
# drive and measure the program, clang, the validators of the desktop install,
# the test and benchmark libraries.
test_packages=(
  clang clang-format libclang-rt-14-dev python3
  pulseaudio pulseaudio-utils sox
  xvfb x11-utils xdotool imagemagick python3-xlib
  # the stacks of a program that does not exit when closed
  gdb
  desktop-file-utils appstream
  libgtest-dev libgmock-dev libbenchmark-dev
  libkissfft-dev
  # mirrotone-invert's tests and benchmark: speech to invert
  espeak-ng time
  # the Debian package's check
  lintian
)
# For the tests only, never for running the program: a second sound server
# (PipeWire with its pulse server, in user mode) for the end-to-end run on
# PipeWire. They install beside pulseaudio and remove nothing.
test_only_packages=(
  pipewire pipewire-bin wireplumber pipewire-pulse dbus
)

case "${1:---test}" in
  --run) packages=("${run_packages[@]}") ;;
  --test) packages=("${run_packages[@]}" "${test_packages[@]}" "${test_only_packages[@]}") ;;
  *)
    echo "usage: install-deps.sh [--run | --test]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
