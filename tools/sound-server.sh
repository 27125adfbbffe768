#!/usr/bin/env bash
# A private PulseAudio server for the sound card tests: null sinks "mic" (what
# the program records, through its monitor) and "speaker" (what it plays), both
# 11025 Hz mono; ALSA's default device is routed to it, so PortAudio reaches it.
#
#   eval "$(bash tools/sound-server.sh start)"   # prints the environment to export
#   bash tools/sound-server.sh stop              # stops the server that env names
#
# Each start gets its own directory (so concurrent runs do not share a server);
# start with MIRROTONE_SOUND_DIR naming a live server just prints its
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
  local dir=${MIRROTONE_SOUND_DIR:-}
  if [ -n "$dir" ] && alive "$dir"; then
    print_env "$dir"
    return
  fi
  command -v pulseaudio >/dev/null || {
    echo "sound-server: pulseaudio is not installed" >&2
    exit 1
  }
  dir=$(mktemp -d /tmp/mirrotone-sound.XXXXXX)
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
  MIRROTONE_SOUND_DIR=$dir stop
  exit 1
}

stop() {
  local dir=${MIRROTONE_SOUND_DIR:-}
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
  rm -rf "$dir"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
