#!/usr/bin/env bash
# The Debian package as a user gets it: builds it (tools/package.sh), installs
# it with apt-get (which brings its dependencies), runs the installed
# mirrotone-invert on a short recording, starts the installed mirrotone from its
# launcher entry under an X server and sound server of its own, hears a tone
# pass through it and closes it, then purges the package and checks that
# nothing it installed is left. Checks on the way that the package, its
# changelog, the software centre description and mirrotone-invert --version
# name the same version. The package is purged however the check ends.
#
# Needs root, or sudo. Refuses to run where mirrotone is installed already.
# Usage: package_check.sh [mirrotone_<version>_amd64.deb, to check that one
# rather than build one]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
fail() {
  echo "package: FAILED: $*" >&2
  exit 1
}
installed() {
  dpkg-query -W -f='${Status}' mirrotone 2>/dev/null | grep -q 'ok installed'
}
installed && fail "mirrotone is installed on this machine; this check would remove it"

if [ $# -gt 0 ]; then
  deb=$(realpath "$1")
else
  deb=$(bash "$root/tools/package.sh") || fail "tools/package.sh"
fi
version=$(dpkg-deb -f "$deb" Version)
echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"
echo "package: Depends: $(dpkg-deb -f "$deb" Depends)"
echo "package: Recommends: $(dpkg-deb -f "$deb" Recommends)"
[ "$(basename "$deb")" = "mirrotone_${version}_amd64.deb" ] || fail "$deb is not named after version $version"
lintian --display-info --fail-on error "$deb" || fail "lintian reports errors"

# What the package brings that was not here before: all of it must go again.
mapfile -t paths < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\.||; s|/$||' | grep .)
new_paths=()
for path in "${paths[@]}"; do
  if [ ! -e "$path" ]; then new_paths+=("$path"); fi
done
for page in mirrotone mirrotone-invert; do
  printf '%s\n' "${paths[@]}" | grep -x "/usr/share/man/man1/$page.1.gz" >/dev/null || fail "no manual page for $page"
done

# shellcheck source=SCRIPTDIR/../../tools/desktop-session.sh
source "$root/tools/desktop-session.sh" package
purge() {
  installed && DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get purge -y -q mirrotone >"$work/purge.log"
  return 0
}
trap 'purge; desktop_session_end' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q "$deb" >"$work/install.log" 2>&1 ||
  fail "apt-get install $deb: $(tail -n 5 "$work/install.log")"
dpkg -L mirrotone >"$work/files"

# One version everywhere.
invert_version=$(mirrotone-invert --version) || fail "mirrotone-invert --version"
metainfo_version=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' \
  /usr/share/metainfo/org.mirrotone.Mirrotone.metainfo.xml | head -n 1)
zcat /usr/share/doc/mirrotone/changelog.gz >"$work/changelog"
changelog_version=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
echo "package: versions: package $version, changelog $changelog_version, metainfo $metainfo_version, '$invert_version'"
[ "$changelog_version" = "$version" ] || fail "the changelog names $changelog_version"
[ "$metainfo_version" = "$version" ] || fail "the metainfo names $metainfo_version"
[ "$invert_version" = "mirrotone-invert (Mirrotone) $version" ] || fail "mirrotone-invert names '$invert_version'"

# The installed command line on a short tone: at 11025 Hz, a 1000 Hz tone comes
# out at about 2531 Hz, as the window plays it.
sox -n -r 11025 -b 16 -c 1 "$work/in.wav" synth 1 sine 1000 vol 0.3
mirrotone-invert "$work/in.wav" "$work/out.wav" || fail "mirrotone-invert"
sox "$work/out.wav" -t raw "$work/out.raw"
read -r hz level < <(python3 "$root/tests/e2e/analyse_tone.py" "$work/out.raw" 0.5)
echo "package: mirrotone-invert: $hz Hz, RMS $level"
if [ "$hz" -lt 2510 ] || [ "$hz" -gt 2550 ]; then
  fail "mirrotone-invert gave $hz Hz, not about 2531 Hz"
fi

# The window, started as the desktop's menu starts it.
entry=/usr/share/applications/mirrotone.desktop
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ "$(command -v "${exec_line%% *}")" = /usr/bin/mirrotone ] || fail "Exec=$exec_line is not the installed program"
sox -n -r 11025 -b 16 -c 1 "$work/tone.wav" synth 30 sine 1000 vol 0.3
paplay -d mic --latency-msec=20 "$work/tone.wav" &
pids+=($!)
# shellcheck disable=SC2086  # Exec= is a command line
start_program $exec_line || fail "the installed program showed no window"
sleep 3  # sound takes a moment to start flowing through a fresh server
timeout 2 parec -d speaker.monitor --rate=11025 --channels=1 --format=s16le --latency-msec=20 \
  >"$work/heard.raw" || true
read -r hz level < <(python3 "$root/tests/e2e/analyse_tone.py" "$work/heard.raw" 1)
echo "package: mirrotone passing through: $hz Hz, RMS $level"
if [ "$level" -le 1000 ] || [ "$hz" -lt 990 ] || [ "$hz" -gt 1010 ]; then
  fail "heard $hz Hz at RMS $level, not the 1000 Hz played"
fi
close_program || fail "the installed program did not close cleanly"

DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get purge -y -q mirrotone >"$work/purge.log" 2>&1 ||
  fail "apt-get purge mirrotone"
installed && fail "mirrotone is still installed after the purge"
left=()
for path in "${new_paths[@]}"; do
  if [ -e "$path" ]; then left+=("$path"); fi
done
[ ${#left[@]} -eq 0 ] || fail "left after the purge: ${left[*]}"
while read -r path; do
  if [ -f "$path" ]; then fail "left after the purge: $path (listed by dpkg -L)"; fi
done <"$work/files"
echo "package: $(wc -l <"$work/files") paths installed, none left after the purge"
echo "package: passed"
