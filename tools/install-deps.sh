#!/usr/bin/env bash
# Installs what Mirrotone needs to build, run and test on Debian 12.
# Runs apt-get as root, or through sudo otherwise; installs only what is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang clang-format libclang-rt-14-dev
  qt6-base-dev libgl-dev
  portaudio19-dev libpulse-dev libsamplerate0-dev libasound2-plugins
  pulseaudio pulseaudio-utils sox
  xvfb x11-utils xdotool imagemagick python3-xlib
  libgtest-dev libgmock-dev libbenchmark-dev
  libfftw3-dev libkissfft-dev
)
# For the tests only, never for running the program: a second sound server
# (PipeWire with its pulse server, in user mode) for the end-to-end run on
# PipeWire. They install beside pulseaudio and remove nothing.
test_only_packages=(
  pipewire pipewire-bin wireplumber pipewire-pulse dbus
)
packages+=("${test_only_packages[@]}")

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
