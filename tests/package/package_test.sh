#!/usr/bin/env bash
# What a user gets from an install: `install BUILD_DIR` installs the build into a temporary
# prefix with `cmake --install`; `deb BUILD_DIR` makes the Debian package from the build
# into a temporary folder, checks it with lintian and unpacks it with dpkg-deb -x. Either way
# the tree is checked: the executable runs headless, and the desktop entry with its actions, every icon size,
# the metainfo, the manual page and the docs are in place and pass their validators.
# Everything happens in a temporary folder of its own, so parallel runs never meet.
set -uo pipefail
mode=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

case $mode in
  install)
    root=$work/root
    prefix=$root/usr
    cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; exit 1; }
    ;;
  deb)
    # The package made from the build as it is: installed (never built) into a staging tree
    # with `cmake --install --strip`, then packed by cpack with the build's own settings.
    # cpack's usual route would first run make's "preinstall" target in the build folder,
    # which could meet a build or another test running there.
    cmake --install "$build" --prefix "$work/stage/usr" --strip >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; exit 1; }
    cat >"$work/cpack.cmake" <<CONFIG
include("$build/CPackConfig.cmake")
set(CPACK_INSTALL_CMAKE_PROJECTS "")
set(CPACK_INSTALLED_DIRECTORIES "$work/stage;.")
set(CPACK_PACKAGE_DIRECTORY "$work/package")
CONFIG
    (cd "$work" && cpack --config "$work/cpack.cmake") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; exit 1; }
    debs=("$work"/package/keyboard-practice_*_*.deb)
    [[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { cat "$work/cpack.log" >&2; echo "FAIL: no one package made" >&2; exit 1; }
    deb=${debs[0]}
    version=$(dpkg-deb -f "$deb" Version)
    arch=$(dpkg-deb -f "$deb" Architecture)
    [[ $(basename "$deb") == "keyboard-practice_${version}_${arch}.deb" ]] || fail "package file name $(basename "$deb")"
    [[ $arch == "$(dpkg --print-architecture)" ]] || fail "architecture $arch"
    # Dependencies come from the linked libraries (dpkg-shlibdeps): the package of every
    # shared library the executable needs is in Depends, with a lowest version, or with none
    # where all the executable takes from it is as old as the library (its symbols file says 0,
    # as libx11-6's does for the window's error handler).
    depends=$(dpkg-deb -f "$deb" Depends)
    dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/keyboard-practice >"$work/executable"
    needed=$(readelf -d "$work/executable" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p')
    [[ -n $needed ]] || fail "the executable needs no shared library?"
    for library in $needed; do
      path=$(ldconfig -p | awk -v name="$library" '$1 == name { print $NF; exit }')
      owner=$( (dpkg -S "$path" || dpkg -S "/usr$path" || dpkg -S "$(realpath "$path")") 2>/dev/null | head -n 1 | cut -d: -f1)
      [[ -n $owner ]] || { fail "no package holds $library ($path)"; continue; }
      [[ ", $depends," == *", $owner (>= "* || ", $depends," == *", $owner,"* ]] ||
        fail "Depends lacks $owner (for $library): $depends"
    done
    [[ $(dpkg-deb -f "$deb" Maintainer) == "keyboard-practice developers <developers@keyboard-practice.org>" ]] ||
      fail "maintainer $(dpkg-deb -f "$deb" Maintainer)"
    lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || fail "lintian: $(cat "$work/lintian.log")"
    sed 's/^/lintian: /' "$work/lintian.log"
    root=$work/root
    dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
    prefix=$root/usr
    # Every file in the package is owned by root and not writable by others.
    dpkg-deb -c "$deb" | awk '$2 != "root/root" || $1 ~ /^.{8}w/ { print; bad = 1 } END { exit bad }' ||
      fail "files not owned by root or writable by all"
    ;;
  *) echo "usage: package_test.sh install|deb BUILD_DIR" >&2; exit 2 ;;
esac

# The executable, run as installed: a key list ends with ESC's status 1 and a screenshot.
program=$prefix/bin/keyboard-practice
[[ -x $program ]] || fail "no executable at ${program#"$root"}"
"$program" --headless --clock 10:00:00 --keys "SPACE A ESC" --screenshot "$work/end.png" >"$work/run.out" 2>&1
status=$?
[[ $status -eq 1 ]] || fail "headless run ended with $status: $(cat "$work/run.out")"
[[ $(file -b "$work/end.png") == "PNG image data, 640 x 400, 8-bit/color RGB, non-interlaced" ]] ||
  fail "screenshot: $(file -b "$work/end.png")"
"$program" --help | grep -q -- '--headless' || fail "--help"

desktop=$prefix/share/applications/keyboard-practice.desktop
if [[ -f $desktop ]]; then
  desktop-file-validate --no-hints "$desktop" >"$work/desktop.log" 2>&1 && [[ ! -s $work/desktop.log ]] ||
    fail "desktop-file-validate: $(cat "$work/desktop.log")"
  grep -qx 'Exec=keyboard-practice' "$desktop" || fail "desktop entry does not start keyboard-practice"
  grep -qx 'Icon=keyboard-practice' "$desktop" || fail "desktop entry names no icon"
  grep -Eq '^Categories=(.*;)?Education;' "$desktop" && grep -Eq '^Categories=(.*;)?Game;' "$desktop" ||
    fail "desktop entry categories: $(grep ^Categories "$desktop")"
  # The menu's actions for parents: each names its mode and starts the program with its option,
  # which the program takes (without a display: the graphics start failure and status 1, where
  # an option it did not know would give status 2).
  grep -qx 'Actions=kiosk;digits-as-keypad;' "$desktop" || fail "desktop entry actions: $(grep ^Actions "$desktop")"
  while IFS='|' read -r action name option; do
    group=$(awk -v header="[Desktop Action $action]" '$0 == header { inside = 1; next } /^\[/ { inside = 0 } inside' "$desktop")
    grep -qxF "Name=$name" <<<"$group" || fail "desktop action $action is not named \"$name\": $group"
    exec_line=$(grep -m 1 '^Exec=' <<<"$group")
    [[ $exec_line == "Exec=keyboard-practice $option" ]] || fail "desktop action $action: $exec_line"
    read -ra words <<<"${exec_line#Exec=}"
    output=$(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$program" "${words[@]:1}" --clock 10:00:00 2>&1)
    status=$?
    [[ $status -eq 1 && $output == "Startgraph:No display to open a window on" ]] ||
      fail "desktop action $action's command ended with $status: $output"
  done <<'ACTIONS'
kiosk|Child-proof (hold ESC for 3 seconds to end)|--kiosk
digits-as-keypad|Laptop without a keypad|--digits-as-keypad
ACTIONS
else
  fail "no desktop entry"
fi

for size in 16 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/keyboard-practice.png
  description=$(file -b "$icon" 2>&1)
  [[ $description == "PNG image data, $size x $size, "* ]] || fail "icon $size: $description"
done

metainfo=$prefix/share/metainfo/org.keyboard_practice.KeyboardPractice.metainfo.xml
if [[ -f $metainfo ]]; then
  appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 || fail "appstreamcli: $(cat "$work/appstream.log")"
  grep -q '<launchable type="desktop-id">keyboard-practice.desktop</launchable>' "$metainfo" || fail "metainfo launchable"
  grep -q '<content_rating type="oars-1.1"' "$metainfo" || fail "metainfo content rating"
  grep -Eq '<release version="[0-9.]+" date="[0-9]{4}-[0-9]{2}-[0-9]{2}"' "$metainfo" || fail "metainfo release"
else
  fail "no metainfo"
fi

manual=$prefix/share/man/man6/keyboard-practice.6.gz
if [[ -f $manual ]]; then
  MANWIDTH=80 man --warnings -l "$manual" >"$work/man.txt" 2>"$work/man.log" && [[ ! -s $work/man.log ]] ||
    fail "man -l: $(cat "$work/man.log")"
  for heading in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS "EXIT STATUS" FILES "FOR PARENTS"; do
    grep -qx "$heading" "$work/man.txt" || fail "manual page has no $heading section"
  done
  # Every option --help lists is in the manual page.
  for option in $("$program" --help | grep -o -- '^  --[a-z-]*'); do
    grep -q -- "$option" "$work/man.txt" || fail "manual page lacks $option"
  done
else
  fail "no manual page"
fi

doc=$prefix/share/doc/keyboard-practice
for file in README.md USAGE.md FIDELITY.md copyright changelog.Debian.gz; do
  [[ -s $doc/$file ]] || fail "no $file in share/doc/keyboard-practice"
done
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" ||
  fail "copyright file is not machine-readable"

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed ($mode)"
