#!/usr/bin/env bash
# Measures the window front-end's figures on a virtual display (Xvfb, 1280 x 1024):
#   launch to first frame (median of 10 launches), key press (XTest) to changed pixels on the
#   whole screen (XShm grabs of the root window, 30 presses idle and 30 with every other core
#   busy), CPU at ten keys a second (in all and by thread), idle CPU while the program waits
#   for a key (20 s, from /proc/PID/stat and, finer, the threads' schedstat), peak memory (VmHWM).
# Usage: bench/window/measure.sh [path/to/keyboard-practice]   (default: build/keyboard-practice)
# Extra environment (SDL_AUDIODRIVER, SDL_RENDER_DRIVER, ...) is passed to the program; the sound
# goes to SDL's dummy driver (at a sound card's pace) unless SDL_AUDIODRIVER names another.
# LAUNCHES=0 skips the launch figure.
set -euo pipefail
source "$(dirname "$0")/probe_env.sh"
build_probe window_probe -lX11 -lXext
start_display

export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
cd "$work"  # F12 screenshots and the like land here
launches=()
for _ in $(seq "${LAUNCHES:-10}"); do
  launches+=("$("$work/window_probe" launch "$program" --clock 10:00:00 | awk '/^first_frame/ {print $2}')")
done
[ ${#launches[@]} -eq 0 ] || printf '%s\n' "${launches[@]}" | sort -n | awk '{v[NR]=$1} END {printf "launch_to_first_frame_median %.1f ms (of %d; min %.1f, max %.1f)\n", v[int((NR+1)/2)], NR, v[1], v[NR]}'

"$work/window_probe" session "$program" --clock 10:00:00
