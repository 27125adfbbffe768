#!/usr/bin/env bash
# How the real program starts on X11: with a display that answers, its window
# comes up where it was designed, named for the taskbar, whatever arguments it
# was given; without one, it says which display it could not open and exits
# with status 1 in good time, whether the display is not set, does not exist,
# cannot be reached or never answers (a stopped X server). Another client
# destroying its window ends it as closing the window does.
#
# Usage: program_start.sh <path to mirrotone>
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=$(realpath "$1")
work=$(mktemp -d /tmp/mirrotone-start.XXXXXX)
pids=()
finish() {
  for pid in "${pids[@]}"; do
    kill -CONT "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap finish EXIT
fail() {
  echo "program_start: FAILED: $*" >&2
  exit 1
}

# No sound server: the window comes up without sound, and none is started.
export PULSE_SERVER="unix:$work/no-sound-server"
unset QT_QPA_PLATFORM XDG_SESSION_TYPE WAYLAND_DISPLAY

# An X server of its own, on MIRROTONE_TEST_DISPLAY if set (a number), or else
# on a free display that it picks itself and tells.
source "$root/tools/x-display.sh"
start_display "${MIRROTONE_TEST_DISPLAY:-}" || true
xvfb=$xvfb_pid
pids+=("$xvfb")

# Arguments the toolkit would take as its own are not handed to it.
DISPLAY=$display "$program" -geometry +10+10 -qwindowtitle Elsewhere >"$work/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")
window=$(DISPLAY=$display timeout 20 xdotool search --sync --name '^Mirrotone V0.2$' | head -n 1) ||
  fail "no window titled 'Mirrotone V0.2'"
place=$(DISPLAY=$display xdotool getwindowgeometry "$window" | awk '/Position/ {print $2}')
[ "$place" = "52,317" ] || fail "window at $place, not at 52,317"
icon_name=$(DISPLAY=$display xprop -id "$window" _NET_WM_ICON_NAME)
[ "$icon_name" = '_NET_WM_ICON_NAME(UTF8_STRING) = "Mirrotone"' ] || fail "icon name: $icon_name"
echo "program_start: window at $place, $icon_name"

# Another client destroys the window: the program ends as if it were closed.
DISPLAY=$display xdotool windowclose "$window"
timeout 10 tail --pid="$program_pid" -f /dev/null || fail "the program ran on without its window"
status=0
wait "$program_pid" || status=$?
[ "$status" -eq 0 ] || fail "destroyed window: exit status $status, not 0: $(head -c 500 "$work/program.log")"
echo "program_start: the window destroyed by another client ended the program"

# Within this many seconds, whatever the display does.
check_refused() {
  local what=$1 expected=$2 status=0 started=$SECONDS
  shift 2
  timeout 30 env "$@" "$program" >"$work/out.log" 2>"$work/err.log" || status=$?
  [ "$status" -eq 1 ] && grep -qx "mirrotone: $expected" "$work/err.log" ||
    fail "$what: exit status $status and '$(head -c 500 "$work/err.log")', not 1 and 'mirrotone: $expected'"
  echo "program_start: $what: '$(head -n 1 "$work/err.log")' after $((SECONDS - started)) s"
}
check_refused "no display" "cannot open display (DISPLAY is not set)" -u DISPLAY
check_refused "no such display" "cannot open display :9876" DISPLAY=:9876
check_refused "unreachable display" "cannot open display 192.0.2.1:0" DISPLAY=192.0.2.1:0
kill -STOP "$xvfb"
check_refused "stopped X server" "cannot open display $display" DISPLAY="$display"
kill -CONT "$xvfb"

# Other platforms start as before, unchecked.
status=0
QT_QPA_PLATFORM=offscreen timeout 5 env -u DISPLAY "$program" >/dev/null 2>&1 || status=$?
[ "$status" -eq 124 ] || fail "offscreen: exit status $status, not still running"
echo "program_start: passed"
