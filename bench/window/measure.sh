#!/usr/bin/env bash
# Measures the window front-end's figures on a virtual display (Xvfb, 1280 x 1024):
#   launch to first frame (median of 10 launches), key press (XTest) to changed pixels
#   (median of 40 presses), idle CPU while the program waits for a key (20 s, from
#   /proc/PID/stat and, finer, the threads' schedstat), peak memory (VmHWM).
# Usage: bench/window/measure.sh [path/to/keyboard-practice]   (default: build/keyboard-practice)
# Extra environment (SDL_AUDIODRIVER, SDL_RENDER_DRIVER, ...) is passed to the program.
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

c++ -std=c++20 -O2 -o "$work/window_probe" "$here/window_probe.cpp" -lX11 -ldl

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -1 "$work/display")"
echo "display $DISPLAY, program $program"

cd "$work"  # F12 screenshots and the like land here
launches=()
for _ in $(seq 10); do
  launches+=("$("$work/window_probe" launch "$program" --clock 10:00:00 | awk '/^first_frame/ {print $2}')")
done
printf '%s\n' "${launches[@]}" | sort -n | awk '{v[NR]=$1} END {printf "launch_to_first_frame_median %.1f ms (of %d; min %.1f, max %.1f)\n", v[int((NR+1)/2)], NR, v[1], v[NR]}'

"$work/window_probe" session "$program" --clock 10:00:00
