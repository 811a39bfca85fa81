#!/usr/bin/env bash
# Measures the window's sound on a virtual display (Xvfb) with SDL's disk audio driver at its
# own pace (a buffer's time between buffers, as a sound card keeps it): key press to the
# first sample of its note, running and after a silence, and the CPU that sound costs.
# Usage: bench/window/measure-sound.sh [path/to/keyboard-practice]   (default: build/keyboard-practice)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "${1:-$here/../../build/keyboard-practice}")
[ -x "$program" ] || { echo "no program at $program" >&2; exit 2; }
work=$(mktemp -d)
cleanup() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

c++ -std=c++20 -O2 -o "$work/sound_probe" "$here/sound_probe.cpp" -lX11 -ldl -pthread
cc -O2 -shared -fPIC -o "$work/flush_writes.so" "$here/flush_writes.c" -ldl

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -1 "$work/display")"
echo "display $DISPLAY, program $program"
cd "$work"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/stream.raw" LD_PRELOAD="$work/flush_writes.so" \
  "$work/sound_probe" "$work/stream.raw" "$program" --clock 10:00:00 --volume 100
