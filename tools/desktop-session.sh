# Sourced by the scripts that run the real program (tests/e2e/program_e2e.sh,
# bench/program_bench.sh) with `source tools/desktop-session.sh <name>`: a
# scratch directory in $work, a private sound server and an X server of their
# own, and $pids, the processes to stop when the script exits.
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
# Xvfb picks a free display itself and tells its number.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
