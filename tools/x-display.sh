# Sourced by the scripts that need an X server of their own (desktop-session.sh,
# tests/e2e/program_start.sh, bench/program_bench.sh).
#
# start_display [NUMBER]: starts Xvfb on :NUMBER, or without one on a free
# display that it picks itself and tells; sets $display and $xvfb_pid, keeps
# its number in $work/display and its log in $work/xvfb.log. Returns 1 when the
# server does not answer within 5 s.
start_display() {
  if [ -n "${1:-}" ]; then
    echo "$1" >"$work/display"
    Xvfb ":$1" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  else
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  fi
  xvfb_pid=$!
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  display=":$(head -n 1 "$work/display")"
  for _ in $(seq 50); do DISPLAY=$display xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
