#!/usr/bin/env bash
# Runs a sound server of its own for the window's sound tests and benchmarks: PulseAudio, or
# PipeWire with pipewire-pulse and WirePlumber (on a session D-Bus of its own), each with one
# 48 kHz null sink as the default sink, whose monitor a recorder can read, and which suspends
# after 5 s with nothing to play or record, as a desktop's does.
#
#   sound_server.sh start pulseaudio|pipewire DIR   starts it (again) with its files in DIR
#   sound_server.sh stop DIR [SIGNAL]              ends it (SIGTERM unless told), the bus too
#   sound_server.sh kill-server DIR [SIGNAL]        ends the server alone, as a crash would
#
# The servers refuse to run as root: as root they run as nobody (DIR is made theirs), with the
# priorities that a desktop's rtkit gives them (see raise_as_rtkit_would), otherwise as the
# caller.
# `start` prints, and writes to DIR/client.env, the settings that a client (the program, a
# recorder) needs to reach the server: PULSE_SERVER, a client
# configuration without autospawn (so that libpulse never restarts a server that a test
# stopped), PULSE_COOKIE, and for PipeWire PIPEWIRE_REMOTE. The servers' process ids are in
# DIR/server.pids, the server's own first.
set -euo pipefail

usage() { sed -n '6,8s/^# \{0,1\}//p' "$0" >&2; exit 2; }
[ $# -ge 2 ] || usage
command=$1
case "$command" in
  start) [ $# -eq 3 ] || usage; kind=$2; dir=$3 ;;
  stop | kill-server) kind=; dir=$2; signal=${3:-TERM} ;;
  *) usage ;;
esac
dir=$(realpath -m "$dir")

# A command as the server's user, with nothing of the caller's environment but its own.
as_server_user() {
  local environment=(PATH=/usr/bin:/bin HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run"
                     DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/run/bus")
  if [ "$(id -u)" -eq 0 ]; then
    exec setpriv --reuid=nobody --regid=nogroup --clear-groups env -i "${environment[@]}" "$@"
  else
    exec env -i "${environment[@]}" "$@"
  fi
}

# Waits until a test holds (at most 10 s).
wait_for() {
  for _ in $(seq 500); do
    if "$@"; then return 0; fi
    sleep 0.02
  done
  return 1
}

client() { env PULSE_SERVER="$socket" PULSE_CLIENTCONFIG="$dir/client.conf" PULSE_COOKIE="$dir/cookie" "$@"; }
server_answers() { client pactl info > /dev/null 2>&1; }
sink_ready() { client pactl list short sinks 2>/dev/null | grep -q '^[0-9]*[[:space:]]null[[:space:]]'; }

stop_pids() {
  local file=$1 sig=$2
  [ -f "$file" ] || return 0
  local pids
  mapfile -t pids < "$file"
  for pid in "${pids[@]}"; do kill -s "$sig" "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 250); do kill -0 "$pid" 2>/dev/null || break; sleep 0.02; done
    kill -s KILL "$pid" 2>/dev/null || true
  done
  rm -f "$file"
}

# Gives the server's threads the priorities that they ask rtkit for on a desktop, as rtkit
# (a root daemon) would give them: on Debian 12's desktops PulseAudio's and PipeWire's audio
# threads run in real time, round robin, and their main threads at nice -11. Unprivileged here
# (nobody, with no RLIMIT_RTPRIO that root could raise in a container), they would otherwise run
# at the priority of everything else, and a loaded machine would starve them of their deadlines
# as no desktop does. PulseAudio asks for priority 5 for its sinks' threads; PipeWire asks for
# 88, which rtkit caps at its most, 20, for its data loops (the threads that share the process's
# name); WirePlumber's other threads (GLib's) stay as they are.
raise_as_rtkit_would() {
  [ "$(id -u)" -eq 0 ] || return 0
  local pid name task priority
  while read -r pid; do
    name=$(cat "/proc/$pid/comm" 2>/dev/null) || continue
    priority=20
    [ "$name" = pulseaudio ] && priority=5
    renice -n -11 -p "$pid" > /dev/null
    for task in /proc/"$pid"/task/*; do
      task=${task##*/}
      [ "$task" = "$pid" ] && continue
      [ "$name" = pulseaudio ] || [ "$(cat "/proc/$pid/task/$task/comm" 2>/dev/null)" = "$name" ] || continue
      chrt --rr --reset-on-fork -p "$priority" "$task" > /dev/null
    done
  done < "$dir/server.pids"
}

case "$command" in
  stop)
    stop_pids "$dir/server.pids" "$signal"
    stop_pids "$dir/bus.pids" TERM
    exit 0
    ;;
  kill-server)
    stop_pids "$dir/server.pids" "$signal"
    exit 0
    ;;
esac

mkdir -p "$dir/home" "$dir/run"
chmod 700 "$dir/run"
chmod 755 "$dir"
[ "$(id -u)" -eq 0 ] && chown -R nobody:nogroup "$dir/home" "$dir/run"
echo "autospawn = no" > "$dir/client.conf"
chmod 644 "$dir/client.conf"
: > "$dir/server.pids"

case "$kind" in
  pulseaudio)
    socket=unix:$dir/run/native
    cat > "$dir/server.pa" <<CONFIG
load-module module-null-sink sink_name=null rate=48000 norewinds=1
set-default-sink null
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/run/native
load-module module-suspend-on-idle
CONFIG
    chmod 644 "$dir/server.pa"
    as_server_user PULSE_CLIENTCONFIG="$dir/client.conf" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
      --log-target=stderr -F "$dir/server.pa" >> "$dir/server.log" 2>&1 &
    echo $! >> "$dir/server.pids"
    ;;
  pipewire)
    socket=unix:$dir/run/pulse/native
    if [ ! -S "$dir/run/bus" ] || ! kill -0 "$(cat "$dir/bus.pids" 2>/dev/null || echo 0)" 2>/dev/null; then
      rm -f "$dir/run/bus"
      as_server_user dbus-daemon --session --address="unix:path=$dir/run/bus" --nofork --nopidfile \
        >> "$dir/bus.log" 2>&1 &
      echo $! > "$dir/bus.pids"
      wait_for test -S "$dir/run/bus" || { echo "sound_server: the session bus did not start" >&2; exit 1; }
    fi
    # A server that was killed leaves its sockets: waiting for them would then wait for nothing,
    # and WirePlumber, started too early, would find no server and end.
    rm -f "$dir/run/pipewire-0" "$dir/run/pipewire-0.lock" "$dir/run/pulse/native"
    as_server_user pipewire >> "$dir/server.log" 2>&1 &
    echo $! >> "$dir/server.pids"
    wait_for test -S "$dir/run/pipewire-0" || { echo "sound_server: pipewire did not start" >&2; exit 1; }
    as_server_user wireplumber >> "$dir/session-manager.log" 2>&1 &
    echo $! >> "$dir/server.pids"
    as_server_user pipewire-pulse >> "$dir/pulse.log" 2>&1 &
    echo $! >> "$dir/server.pids"
    ;;
  *) usage ;;
esac

if ! wait_for server_answers; then
  echo "sound_server: the $kind server did not answer; its log:" >&2
  tail -20 "$dir/server.log" >&2 || true
  exit 1
fi
chmod 755 "$dir/run"
[ -d "$dir/run/pulse" ] && chmod 755 "$dir/run/pulse"
# pipewire-pulse answers before WirePlumber has set up the session, and then refuses modules and
# defaults ("Not supported") for a moment: each step is tried until it holds.
pipewire_null_sink() {
  client pactl list short sinks 2>/dev/null | grep -qw null && return 0
  client pactl load-module module-null-sink sink_name=null rate=48000 > /dev/null 2>&1 || true
  client pactl list short sinks 2>/dev/null | grep -qw null
}
if [ "$kind" = pipewire ]; then
  wait_for pipewire_null_sink || { echo "sound_server: pipewire-pulse made no null sink" >&2; exit 1; }
  wait_for client pactl set-default-sink null 2> /dev/null || { echo "sound_server: the null sink is not the default" >&2; exit 1; }
fi
wait_for sink_ready || { echo "sound_server: no null sink" >&2; exit 1; }
raise_as_rtkit_would
{
  echo "PULSE_SERVER=$socket"
  echo "PULSE_CLIENTCONFIG=$dir/client.conf"
  echo "PULSE_COOKIE=$dir/cookie"
  [ "$kind" = pipewire ] && echo "PIPEWIRE_REMOTE=$dir/run/pipewire-0"
} > "$dir/client.env"
cat "$dir/client.env"
