#!/usr/bin/env bash
# Measures the window front-end's figures on a virtual display (Xvfb, 1280 x 1024):
#   launch to first frame (median of 10 launches), key press (XTest) to changed pixels on the
#   whole screen (XShm grabs of the root window, 30 presses idle and 30 with every other core
#   busy), CPU at ten keys a second, idle CPU while the program waits for a key (20 s, from
#   /proc/PID/stat and, finer, the threads' schedstat), peak memory (VmHWM).
# Usage: bench/window/measure.sh [path/to/keyboard-practice]   (default: build/keyboard-practice)
# Extra environment (SDL_AUDIODRIVER, SDL_RENDER_DRIVER, ...) is passed to the program; the sound
# goes to SDL's dummy driver (at a sound card's pace) unless SDL_AUDIODRIVER names another.
# LAUNCHES=0 skips the launch figure.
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

c++ -std=c++20 -O2 -o "$work/window_probe" "$here/window_probe.cpp" -lX11 -lXext -ldl -pthread

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -1 "$work/display")"
echo "display $DISPLAY, program $program"

export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
cd "$work"  # F12 screenshots and the like land here
launches=()
for _ in $(seq "${LAUNCHES:-10}"); do
  launches+=("$("$work/window_probe" launch "$program" --clock 10:00:00 | awk '/^first_frame/ {print $2}')")
done
[ ${#launches[@]} -eq 0 ] || printf '%s\n' "${launches[@]}" | sort -n | awk '{v[NR]=$1} END {printf "launch_to_first_frame_median %.1f ms (of %d; min %.1f, max %.1f)\n", v[int((NR+1)/2)], NR, v[1], v[NR]}'

"$work/window_probe" session "$program" --clock 10:00:00
