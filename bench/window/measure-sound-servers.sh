#!/usr/bin/env bash
# Measures the window's sound through real sound servers on a virtual display (Xvfb): for
# PulseAudio and for PipeWire (with pipewire-pulse and WirePlumber), each run as its own
# server with a 48 kHz null sink whose monitor a recorder reads in 10 ms fragments
# (tests/window/sound_server.sh, tests/window/sink_recorder.cpp): key press to the first
# sample of its note in the sink, running and after a silence; the program's and the server's
# CPU at ten keys a second and after a note; the stretches of sound with a dropout or not as
# long as the trace says (sound_gaps.py); and, without the recorder, the CPU of both while the
# program waits for a key. RUNS rounds (default 3) of each server, side by side in each round.
# Usage: bench/window/measure-sound-servers.sh [path/to/keyboard-practice]   (default: build/keyboard-practice)
# SERVERS="pulseaudio pipewire" picks the servers; COMMAND="..." measures another program
# instead (its arguments after it; it gets no --trace), for a comparison through the same servers.
set -euo pipefail
source "$(dirname "$0")/probe_env.sh"
servers_script=$(realpath "$here/../../tests/window/sound_server.sh")
build_probe sound_probe -lX11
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

run_one() {
  local server=$1 round=$2
  local dir="$work/$server-$round"
  "$servers_script" start "$server" "$dir" > /dev/null
  local server_pids
  server_pids=$(paste -sd' ' "$dir/server.pids")
  (
    set -a
    source "$dir/client.env"
    set +a
    unset SDL_AUDIODRIVER
    "$work/sink_recorder" "$dir/sink.raw" "$dir/sink.times" &
    recorder=$!
    sleep 0.5
    if [ -n "${COMMAND:-}" ]; then
      read -r -a measured <<< "$COMMAND"
    else
      measured=("$program" --clock 10:00:00 --volume 100 --trace "$dir/trace.jsonl")
    fi
    SERVER_PIDS=$server_pids "$work/sound_probe" --recorded "$dir/sink.raw" "$dir/sink.times" "${measured[@]}" \
      | grep -v '_thread\[' | sed "s/^/$server round $round: /"
    kill "$recorder"
    wait "$recorder" || true
    python3 "$here/sound_gaps.py" "$dir/sink.raw" $([ -f "$dir/trace.jsonl" ] && echo "$dir/trace.jsonl") \
      | sed "s/^/$server round $round: /"
    # Silence: the program waits for a key, with no recorder keeping the sink busy.
    [ -n "${COMMAND:-}" ] && exit 0
    "$program" --clock 10:00:00 --instant > /dev/null 2>&1 &
    local_program=$!
    sleep 4
    # shellcheck disable=SC2086
    before=$(cpu_ms "$local_program" $server_pids)
    sleep 10
    # shellcheck disable=SC2086
    after=$(cpu_ms "$local_program" $server_pids)
    kill "$local_program"
    wait "$local_program" || true
    echo "$server round $round: cpu_waiting_for_a_key_with_server $(awk -v ms=$((after - before)) 'BEGIN {printf "%.3f", ms / 100}') % of one core (10 s, program and server)"
  )
  "$servers_script" stop "$dir"
}

for round in $(seq "${RUNS:-3}"); do
  for server in ${SERVERS:-pulseaudio pipewire}; do
    run_one "$server" "$round"
  done
done
