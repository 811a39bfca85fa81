# Sourced by the measuring scripts of this folder, with the script's arguments: puts the
# program to measure ($1, default build/keyboard-practice) in $program, makes a work folder
# $work that goes at exit, and gives build_probe (compiles NAME.cpp of this folder into
# $work/NAME) and start_display (an Xvfb of 1280 x 1024 on a free display, DISPLAY set to it).
here=$(cd "$(dirname "${BASH_SOURCE[1]}")" && pwd)
program=$(realpath "${1:-$here/../../build/keyboard-practice}")
[ -x "$program" ] || { echo "no program at $program" >&2; exit 2; }
work=$(mktemp -d)
cleanup() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# build_probe NAME [LIBRARIES...]
build_probe() {
  local name=$1
  shift
  c++ -std=c++20 -O2 -o "$work/$name" "$here/$name.cpp" "$@" -ldl -pthread
}

start_display() {
  exec 3> "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(head -1 "$work/display")"
  echo "display $DISPLAY, program $program"
}
