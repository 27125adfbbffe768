# Sourced by the scripts that run the real program (tests/e2e/program_e2e.sh,
# tests/install/install_check.sh) with `source tools/desktop-session.sh <name>`: a
# scratch directory in $work, a private sound server and an X server of their
# own, and $pids, the processes to stop when the script exits; start_program and
# close_program run the program in it.
work=$(mktemp -d "/tmp/mirrotone-$1.XXXXXX")
pids=()
desktop_session_end() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  bash "$root/tools/sound-server.sh" stop || true
  rm -rf "$work"
}
trap desktop_session_end EXIT

unset MIRROTONE_SOUND_DIR  # a server of its own, whatever the caller runs
eval "$(bash "$root/tools/sound-server.sh" start)"
# Xvfb picks a free display itself and tells its number, unless
# MIRROTONE_DISPLAY_NUMBER names one (where display numbers are handed out).
source "$root/tools/x-display.sh"
start_display "${MIRROTONE_DISPLAY_NUMBER:-}" || true
pids+=("$xvfb_pid")
export DISPLAY=$display

# Starts the program ("$@") with its output in $work/program.log and waits for
# its main window: sets $program_pid and $window, or returns 1.
start_program() {
  "$@" >"$work/program.log" 2>&1 &
  program_pid=$!
  pids+=("$program_pid")
  window=$(timeout 20 xdotool search --sync --name '^Mirrotone V0.2$' | head -n 1) && [ -n "$window" ]
}

# Where each of the program's threads stands: its state, the kernel's wait
# and, where gdb is at hand, its stack. What a hang at closing needs first.
program_threads() {
  local task
  for task in /proc/"$program_pid"/task/*; do
    echo "$(cat "$task/comm" 2>/dev/null): $(sed -n 's/.*) \([A-Z]\).*/\1/p' "$task/stat" 2>/dev/null)" \
      "in $(cat "$task/wchan" 2>/dev/null)"
  done
  if command -v gdb >/dev/null; then
    timeout 20 gdb -p "$program_pid" -batch -ex 'thread apply all bt 25' 2>/dev/null | grep '^#\|^Thread'
  fi
}

# Asks the program's window to close, as its close button does, and waits up to
# 10 s for the program to exit: returns 0 if it exits with status 0.
close_program() {
  /usr/bin/python3 "$root/tests/e2e/close_window.py" "$window"  # the system one has python3-xlib
  if ! timeout 10 tail --pid="$program_pid" -f /dev/null; then
    echo "the program did not exit; its threads, and the end of its log:" >&2
    program_threads >&2
    tail -n 20 "$work/program.log" >&2
    return 1
  fi
  local status=0
  wait "$program_pid" || status=$?
  [ "$status" -eq 0 ] || echo "the program exited with status $status" >&2
  return "$status"
}
