#!/bin/sh
# Usage: no_display_library.sh PROGRAM PAINTER
# Fails when PROGRAM loads Qt or a library of a desktop session (X11, EGL, OpenGL,
# fontconfig, FreeType, D-Bus, ICU), directly or through another library, and when
# PAINTER does not (a pattern that matches nothing would prove nothing).
set -u
program=$1 painter=$2
display='lib(Qt6|X11|xcb|EGL|GL|OpenGL|fontconfig|freetype|dbus|icu)'
status=0
if ! ldd "$program" >/dev/null 2>&1; then
    echo "FAIL: ldd cannot read $program"
    exit 1
fi
if ldd "$program" | grep -E "$display"; then
    echo "FAIL: $(basename "$program") loads the libraries above"
    status=1
fi
ldd "$painter" | grep -Eq "$display" || {
    echo "FAIL: the painter loads no display library; is the pattern still right?"
    status=1
}
exit $status
