#!/usr/bin/env bash
# A private sound server for the sound card tests: null sinks "mic" (what the
# program records, through its monitor) and "speaker" (what it plays), both
# 11025 Hz mono; ALSA's default device is routed to it, so PortAudio reaches it.
# PulseAudio by default; with MIRROTONE_SOUND_SERVER=pipewire, a user-mode
# PipeWire (pipewire, wireplumber on a bus of its own, and its pulse server at
# the address tools/pipewire/private-pulse.conf gives).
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
  printf 'export PULSE_SERVER=%q\n' "unix:$(cat "$dir/socket")"
  printf 'export MIRROTONE_SOUND_DIR=%q\n' "$dir"
}

alive() {
  local dir=$1
  # shellcheck disable=SC2046  # one process id a line
  [ -f "$dir/server.pid" ] && kill -0 $(cat "$dir/server.pid") 2>/dev/null
}

answers() {
  PULSE_SERVER="unix:$(cat "$1/socket")" pactl info >/dev/null 2>&1
}

start_pulseaudio() {
  local dir=$1
  command -v pulseaudio >/dev/null || {
    echo "sound-server: pulseaudio is not installed" >&2
    exit 1
  }
  # Where PipeWire's pulse server listens too, so one address serves either.
  mkdir -p "$dir/pulse"
  echo "$dir/pulse/native" >"$dir/socket"
  cat >"$dir/server.pa" <<PA
load-module module-native-protocol-unix socket=$dir/pulse/native auth-anonymous=1
load-module module-null-sink sink_name=mic rate=11025 channels=1
load-module module-null-sink sink_name=speaker rate=11025 channels=1
set-default-source mic.monitor
set-default-sink speaker
PA
  # Its own HOME and runtime directory, so nothing of the user's setup is read
  # or written; setsid and the redirections detach it from the caller's shell.
  HOME=$dir XDG_RUNTIME_DIR=$dir XDG_CONFIG_HOME=$dir/config \
    setsid pulseaudio -n -F "$dir/server.pa" --exit-idle-time=-1 --daemonize=no \
    --use-pid-file=no --log-target=stderr </dev/null >"$dir/server.log" 2>&1 &
  echo $! >"$dir/server.pid"
}

start_pipewire() {
  local dir=$1 here
  here=$(cd "$(dirname "$0")" && pwd)
  command -v pipewire-pulse >/dev/null && command -v wireplumber >/dev/null || {
    echo "sound-server: pipewire, wireplumber or pipewire-pulse is not installed" >&2
    exit 1
  }
  echo "$dir/pulse/native" >"$dir/socket"
  mkdir -p "$dir/config/pipewire/pipewire-pulse.conf.d"
  cp "$here/pipewire/private-pulse.conf" "$dir/config/pipewire/pipewire-pulse.conf.d/"
  local bus="unix:path=$dir/bus"
  dbus-daemon --session --fork --address="$bus" --print-pid >"$dir/server.pid"
  # The graph first, then its session manager and pulse server, each in the
  # run's own HOME, runtime directory and bus.
  local program
  for program in pipewire wireplumber pipewire-pulse; do
    HOME=$dir XDG_RUNTIME_DIR=$dir XDG_CONFIG_HOME=$dir/config DBUS_SESSION_BUS_ADDRESS=$bus \
      setsid "$program" </dev/null >>"$dir/server.log" 2>&1 &
    echo $! >>"$dir/server.pid"
    [ "$program" = pipewire ] && for _ in $(seq 50); do
      [ -S "$dir/pipewire-0" ] && break
      sleep 0.1
    done
  done
  for _ in $(seq 100); do
    answers "$dir" && break
    sleep 0.1
  done
  # Devices through the pulse server, as the tests expect them.
  local server="unix:$dir/pulse/native"
  PULSE_SERVER=$server pactl load-module module-null-sink sink_name=mic rate=11025 channels=1 >/dev/null &&
    PULSE_SERVER=$server pactl load-module module-null-sink sink_name=speaker rate=11025 channels=1 >/dev/null &&
    PULSE_SERVER=$server pactl set-default-source mic.monitor &&
    PULSE_SERVER=$server pactl set-default-sink speaker || true
}

start() {
  local dir=${1:-${MIRROTONE_SOUND_DIR:-}}
  if [ -n "$dir" ] && alive "$dir"; then
    print_env "$dir"
    return
  fi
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
  printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$dir/asound.conf"
  if [ "${MIRROTONE_SOUND_SERVER:-pulseaudio}" = pipewire ]; then
    start_pipewire "$dir"
  else
    start_pulseaudio "$dir"
  fi
  for _ in $(seq 100); do
    if answers "$dir"; then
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
  if [ -f "$dir/server.pid" ]; then
    local pid
    # The last started first: the pulse server before the graph, the bus last.
    for pid in $(tac "$dir/server.pid"); do
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
      kill -9 "$pid" 2>/dev/null || true
    done
  fi
  # Only a directory this script set up goes whole.
  if [ -f "$dir/socket" ]; then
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
