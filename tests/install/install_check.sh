#!/usr/bin/env bash
# The desktop install: installs a build into a scratch prefix and checks what a
# desktop reads there. The launcher entry and the software centre description
# pass their validators, the entry's Icon= names an icon of the hicolor theme
# at 48 pixels and more, each at the size its folder says, and the entry's
# Exec= starts the installed program, which shows its window and closes cleanly.
# mirrotone-invert is installed beside it, with its manual page.
#
# Usage: install_check.sh <build directory>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(realpath "$1")
source "$root/tools/desktop-session.sh" install
fail() {
  echo "install: FAILED: $*" >&2
  exit 1
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "cmake --install"

entry=$prefix/share/applications/mirrotone.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
appstreamcli validate --no-net "$prefix/share/metainfo/org.mirrotone.Mirrotone.metainfo.xml" ||
  fail "appstreamcli validate"

icon=$(sed -n 's/^Icon=//p' "$entry")
[ -f "$prefix/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "no 48x48 icon '$icon' in hicolor"
for file in "$prefix"/share/icons/hicolor/*/apps/"$icon".png; do
  size=$(basename "$(dirname "$(dirname "$file")")")
  [ "$(identify -format '%wx%h' "$file")" = "$size" ] || fail "$file is not $size"
done
echo "install: icons $(cd "$prefix/share/icons/hicolor" && echo */apps/"$icon".png)"

exec_line=$(sed -n 's/^Exec=//p' "$entry")
export PATH="$prefix/bin:$PATH"
[ "$(command -v "${exec_line%% *}")" = "$prefix/bin/mirrotone" ] || fail "Exec=$exec_line is not the installed program"
# shellcheck disable=SC2086  # Exec= is a command line
start_program $exec_line || fail "the installed program showed no window"
close_program || fail "the installed program did not close cleanly"
version=$("$prefix/bin/mirrotone-invert" --version) || fail "mirrotone-invert --version"
echo "install: $version"
if command -v help2man >/dev/null; then
  [ -f "$prefix/share/man/man1/mirrotone-invert.1" ] || fail "no manual page for mirrotone-invert"
fi
echo "install: passed"
