#!/usr/bin/env bash
# Measures the window's sound through real sound servers on a virtual display (Xvfb): for
# PulseAudio and for PipeWire (with pipewire-pulse and WirePlumber), each run as its own
# server with a 48 kHz null sink whose monitor a recorder reads in 10 ms fragments, 20 ms on
# PipeWire, whose graph would otherwise run in the recorder's shorter cycle
# (tests/window/sound_server.sh, tests/window/sink_recorder.cpp): key press to the first
# sample of its note in the sink, running and after a silence; the program's and the server's
# CPU at ten keys a second and after a note; the stretches of sound with a dropout, with a rest
# longer than traced, or not as long as the trace says (sound_gaps.py); and, without the
# recorder, the CPU of both while the program waits for a key. RUNS rounds (default 3) of each
# server, side by side in each round.
# Usage: bench/window/measure-sound-servers.sh [path/to/keyboard-practice]   (default: build/keyboard-practice)
# SERVERS="pulseaudio pipewire dummy disk" picks what to measure (dummy and disk: SDL's own
# drivers, no server); COMPARE="COMMAND ARGS..." measures another program as well, right after
# this one through each server (it gets no --trace), for a comparison side by side.
set -euo pipefail
source "$(dirname "$0")/probe_env.sh"
servers_script=$(realpath "$here/../../tests/window/sound_server.sh")
build_probe sound_probe -lX11
cc -O2 -shared -fPIC -o "$work/flush_writes.so" "$here/flush_writes.c" -ldl
c++ -std=c++20 -O2 -o "$work/sink_recorder" "$here/../../tests/window/sink_recorder.cpp" \
  $(pkg-config --cflags --libs libpulse-simple)
start_display
chmod 755 "$work"  # the servers run as nobody, in folders under it
cd "$work"

# The processor time of processes, in ms, from their threads' schedstat.
cpu_ms() {
  local total=0
  for pid in "$@"; do
    for stat in /proc/"$pid"/task/*/schedstat; do
      read -r ns _ < "$stat" 2>/dev/null || continue
      total=$((total + ns))
    done
  done
  echo $((total / 1000000))
}

# run_one SERVER ROUND LABEL [COMMAND...]: one round of the program (or COMMAND) through a
# server; SERVER disk or dummy runs the program on SDL's own driver instead, with no server.
run_one() {
  local server=$1 round=$2 label=$3
  shift 3
  local dir="$work/$label-$server-$round"
  local measured=("$@")
  [ ${#measured[@]} -gt 0 ] || measured=("$program" --clock 10:00:00 --volume 100 --trace "$dir/trace.jsonl")
  mkdir -p "$dir"
  case "$server" in
    disk | dummy)
      SDL_AUDIODRIVER=$server SDL_DISKAUDIOFILE="$dir/stream.raw" LD_PRELOAD="$work/flush_writes.so" \
        "$work/sound_probe" "$dir/stream.raw" "${measured[@]}" | grep -v '_thread\[' | sed "s/^/$label $server round $round: /"
      return
      ;;
  esac
  "$servers_script" start "$server" "$dir" > /dev/null
  local server_pids
  server_pids=$(paste -sd' ' "$dir/server.pids")
  (
    set -a
    source "$dir/client.env"
    set +a
    unset SDL_AUDIODRIVER
    "$work/sink_recorder" --fragment-ms "$([ "$server" = pipewire ] && echo 20 || echo 10)" "$dir/sink.raw" "$dir/sink.times" &
    recorder=$!
    sleep 0.5
    SERVER_PIDS=$server_pids "$work/sound_probe" --recorded "$dir/sink.raw" "$dir/sink.times" "${measured[@]}" \
      | grep -v '_thread\[' | sed "s/^/$label $server round $round: /"
    kill "$recorder"
    wait "$recorder" || true
    python3 "$here/sound_gaps.py" "$dir/sink.raw" $([ -f "$dir/trace.jsonl" ] && echo "$dir/trace.jsonl") \
      | sed "s/^/$label $server round $round: /"
    # The run below writes a trace of its own: this one stays for a second look.
    [ -f "$dir/trace.jsonl" ] && mv "$dir/trace.jsonl" "$dir/keys-trace.jsonl"
    # Silence: the program waits for a key, with no recorder keeping the sink busy.
    "${measured[@]}" > /dev/null 2>&1 &
    waiting=$!
    sleep 7  # the jingle, and then the servers' idle sinks suspend (after 5 s)
    # shellcheck disable=SC2086
    before=$(cpu_ms "$waiting" $server_pids)
    sleep 10
    # shellcheck disable=SC2086
    after=$(cpu_ms "$waiting" $server_pids)
    kill "$waiting"
    for _ in $(seq 50); do kill -0 "$waiting" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$waiting" 2>/dev/null || true
    wait "$waiting" 2> /dev/null || true
    echo "$label $server round $round: cpu_waiting_with_server $(awk -v ms=$((after - before)) 'BEGIN {printf "%.3f", ms / 100}') % of one core (10 s, the program and the server, no recorder)"
  )
  "$servers_script" stop "$dir"
}

for round in $(seq "${RUNS:-3}"); do
  for server in ${SERVERS:-pulseaudio pipewire dummy disk}; do
    run_one "$server" "$round" this
    # shellcheck disable=SC2086
    if [ -n "${COMPARE:-}" ] && [ "$server" != disk ] && [ "$server" != dummy ]; then
      run_one "$server" "$round" compared $COMPARE
    fi
  done
done
