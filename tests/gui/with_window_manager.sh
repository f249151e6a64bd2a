#!/bin/sh
# Runs COMMAND on a virtual X display of its own (Xvfb) with a window manager (openbox),
# as on a desktop: windows get a frame with a title bar, and the keyboard when shown.
# Usage: with_window_manager.sh COMMAND [ARG...]
# Exits 77 (skipped) only when Xvfb, openbox or xprop is not installed.
set -u
for tool in Xvfb openbox xprop; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed (scripts/packages.sh lists it)"
        exit 77
    fi
done

scratch=$(mktemp -d)
xvfb= wm=
cleanup() {
    [ -n "$wm" ] && kill "$wm" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

# Xvfb picks a free display number and writes it once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb=$!
tries=0
until [ -s "$scratch/display" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$xvfb" 2>/dev/null; then
        echo "FAIL: Xvfb did not start:"
        cat "$scratch/xvfb.log"
        exit 1
    fi
    sleep 0.1
done
DISPLAY=:$(cat "$scratch/display")
export DISPLAY

HOME=$scratch XDG_CONFIG_HOME=$scratch XDG_CACHE_HOME=$scratch openbox --sm-disable >"$scratch/wm.log" 2>&1 &
wm=$!
# The window manager is up once it has named itself on the root window.
tries=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$wm" 2>/dev/null; then
        echo "FAIL: openbox did not start:"
        cat "$scratch/wm.log"
        exit 1
    fi
    sleep 0.1
done

mkdir -m 700 "$scratch/runtime"
XDG_RUNTIME_DIR=$scratch/runtime QT_QPA_PLATFORM=xcb "$@"
