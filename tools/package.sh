#!/usr/bin/env bash
# Builds the Debian package, mirrotone_<version>_amd64.deb, in the project's
# root: a clean Release build without tests or benchmarks, with Debian's
# hardening flags, packed by CPack (cmake/Packaging.cmake). Install it with
# `sudo apt install ./mirrotone_*.deb`. Prints the package's path.
#
# Usage: package.sh [build directory, default build-package]  (it is emptied)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}
bash tools/install-deps.sh --run >&2

# Debian's flags for C++ (stack protector, fortified functions, full RELRO and
# immediate binding), without -g: the package carries stripped programs.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

# The build's own output goes to standard error: standard output is the path.
rm -rf "$build"
{
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMIRROTONE_TESTS=OFF -DMIRROTONE_BENCHMARKS=OFF \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags"
  cmake --build "$build" -j "$(nproc)"
  (cd "$build" && cpack -G DEB)
} >&2

rm -f mirrotone_*.deb  # an older version's package would be installed in its place
deb=$(find "$build" -maxdepth 1 -name 'mirrotone_*.deb')
mv "$deb" .
echo "$PWD/$(basename "$deb")"
