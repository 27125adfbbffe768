#!/usr/bin/env bash
# A private PulseAudio server for the sound card tests: null sinks "mic" (what
# the program records, through its monitor) and "speaker" (what it plays), both
# 11025 Hz mono; ALSA's default device is routed to it, so PortAudio reaches it.
#
#   eval "$(bash tools/sound-server.sh start)"   # prints the environment to export
#   bash tools/sound-server.sh stop              # stops the server that env names
#   bash tools/sound-server.sh start|stop DIR    # the server living in DIR
#
# Without DIR each start gets a new directory (so concurrent runs do not share a
# server); with DIR (ctest's fixture keeps it in the build folder) a stale
# server there is replaced. Starting where a live server is just prints its
# environment again. stop is a no-op when nothing runs.
set -euo pipefail

print_env() {
  local dir=$1
  printf 'export XDG_RUNTIME_DIR=%q\n' "$dir"
  printf 'export ALSA_CONFIG_PATH=%q\n' "/usr/share/alsa/alsa.conf:$dir/asound.conf"
  printf 'export PULSE_SERVER=%q\n' "unix:$dir/native"
  printf 'export MIRROTONE_SOUND_DIR=%q\n' "$dir"
}

alive() {
  local dir=$1
  [ -f "$dir/server.pid" ] && kill -0 "$(cat "$dir/server.pid")" 2>/dev/null
}

start() {
  local dir=${1:-${MIRROTONE_SOUND_DIR:-}}
  if [ -n "$dir" ] && alive "$dir"; then
    print_env "$dir"
    return
  fi
  command -v pulseaudio >/dev/null || {
    echo "sound-server: pulseaudio is not installed" >&2
    exit 1
  }
  if [ -n "${1:-}" ]; then
    stop "$dir"
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
  else
    dir=$(mktemp -d /tmp/mirrotone-sound.XXXXXX)
  fi
  # A socket's path holds at most 107 bytes.
  if [ ${#dir} -gt 90 ]; then
    echo "sound-server: $dir is too long a path for the server's socket" >&2
    exit 1
  fi
  chmod 700 "$dir"
  cat >"$dir/server.pa" <<PA
load-module module-native-protocol-unix socket=$dir/native auth-anonymous=1
load-module module-null-sink sink_name=mic rate=11025 channels=1
load-module module-null-sink sink_name=speaker rate=11025 channels=1
set-default-source mic.monitor
set-default-sink speaker
PA
  printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$dir/asound.conf"
  # Its own HOME and runtime directory, so nothing of the user's setup is read
  # or written; setsid and the redirections detach it from the caller's shell.
  HOME=$dir XDG_RUNTIME_DIR=$dir XDG_CONFIG_HOME=$dir/config \
    setsid pulseaudio -n -F "$dir/server.pa" --exit-idle-time=-1 --daemonize=no \
    --use-pid-file=no --log-target=stderr </dev/null >"$dir/server.log" 2>&1 &
  echo $! >"$dir/server.pid"
  for _ in $(seq 100); do
    if PULSE_SERVER="unix:$dir/native" pactl info >/dev/null 2>&1; then
      print_env "$dir"
      return
    fi
    alive "$dir" || break
    sleep 0.1
  done
  echo "sound-server: the server did not come up; its log:" >&2
  cat "$dir/server.log" >&2
  stop "$dir"
  exit 1
}

stop() {
  local dir=${1:-${MIRROTONE_SOUND_DIR:-}}
  [ -n "$dir" ] && [ -d "$dir" ] || return 0
  if alive "$dir"; then
    local pid
    pid=$(cat "$dir/server.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  fi
  # Only a directory this script set up goes whole.
  if [ -f "$dir/server.pa" ]; then
    rm -rf "$dir"
  else
    rmdir "$dir" 2>/dev/null || true
  fi
}

case "${1:-}" in
  start) start "${2:-}" ;;
  stop) stop "${2:-}" ;;
  *)
    echo "usage: $0 start|stop [DIR]" >&2
    exit 2
    ;;
esac
