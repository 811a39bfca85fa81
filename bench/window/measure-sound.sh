#!/usr/bin/env bash
# Measures the window's sound on a virtual display (Xvfb) with SDL's disk audio driver at its
# own pace (a buffer's time between buffers, as a sound card keeps it): key press to the
# first sample of its note, running and after a silence, and the CPU that sound costs.
# Usage: bench/window/measure-sound.sh [path/to/keyboard-practice]   (default: build/keyboard-practice)
set -euo pipefail
source "$(dirname "$0")/probe_env.sh"
build_probe sound_probe -lX11
cc -O2 -shared -fPIC -o "$work/flush_writes.so" "$here/flush_writes.c" -ldl
start_display
cd "$work"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/stream.raw" LD_PRELOAD="$work/flush_writes.so" \
  "$work/sound_probe" "$work/stream.raw" "$program" --clock 10:00:00 --volume 100
