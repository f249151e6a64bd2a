#!/bin/sh
# Builds the Debian package from a finished build tree and checks what it would put on
# a user's machine: the files and their modes, the control data, the desktop entry, the
# icon and the man pages, what lintian finds, and that both programs start from the
# packaged copies.
# Usage: check_deb.sh CPACK BUILD_DIR VERSION PAINTER
#   PAINTER: where the chunk map painter goes, from the installation prefix
# Exits 77 (skipped) only when a tool it needs is not installed.
set -u
cpack=$1 build=$2 version=$3 painter=$4

for tool in dpkg dpkg-deb dpkg-shlibdeps desktop-file-validate lintian man lexgrog file readelf timeout; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed (scripts/packages.sh lists it)"
        exit 77
    fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
fail() {
    echo "FAIL: $*"
    status=1
}

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    echo "FAIL: cpack -G DEB failed"
    exit 1
fi
arch=$(dpkg --print-architecture)
deb=$scratch/out/wavpeek_${version}_${arch}.deb
if [ ! -f "$deb" ]; then
    echo "FAIL: cpack did not make $(basename "$deb"); it made:"
    ls "$scratch/out"
    exit 1
fi

# Contents: exactly these files, with these modes, owned by root. Anything else (a
# library, a header, a test program) means a stray install rule.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort >"$scratch/files"
sort >"$scratch/expected" <<EOF
-rwxr-xr-x root/root ./usr/bin/wavpeek
-rwxr-xr-x root/root ./usr/bin/wavpeek-cli
-rwxr-xr-x root/root ./usr/bin/wavpeek-inspect
-rw-r--r-- root/root ./usr/$painter
-rw-r--r-- root/root ./usr/share/applications/wavpeek-inspect.desktop
-rw-r--r-- root/root ./usr/share/applications/wavpeek.desktop
-rw-r--r-- root/root ./usr/share/doc/wavpeek/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/wavpeek/copyright
-rw-r--r-- root/root ./usr/share/icons/hicolor/128x128/apps/wavpeek.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/16x16/apps/wavpeek.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/24x24/apps/wavpeek.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/32x32/apps/wavpeek.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/48x48/apps/wavpeek.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/64x64/apps/wavpeek.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/wavpeek.svg
-rw-r--r-- root/root ./usr/share/icons/hicolor/128x128/apps/wavpeek-inspect.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/16x16/apps/wavpeek-inspect.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/24x24/apps/wavpeek-inspect.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/32x32/apps/wavpeek-inspect.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/48x48/apps/wavpeek-inspect.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/64x64/apps/wavpeek-inspect.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/wavpeek-inspect.svg
-rw-r--r-- root/root ./usr/share/man/man1/wavpeek-cli.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/wavpeek-inspect.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/wavpeek.1.gz
EOF
if ! diff -u "$scratch/expected" "$scratch/files" >"$scratch/files.diff"; then
    fail "package contents differ from the expected list:"
    cat "$scratch/files.diff"
fi

# Control data.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = wavpeek ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = sound ] || fail "Section is '$(field Section)'"
field Maintainer | grep -Eq '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$' ||
    fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"
# The summary line plus an extended description.
[ "$(field Description | wc -l)" -ge 3 ] || fail "Description has no extended part"
depends=$(field Depends)
# libqt6gui6 and libqt6svg6 for the chunk map painter, which wavpeek-cli loads for --map.
for lib in libc6 libstdc++6 libqt6core6 libqt6widgets6 libqt6gui6 libqt6svg6; do
    echo "$depends" | tr ',' '\n' | sed 's/^ *//' | grep -qF "$lib (>= " ||
        fail "Depends lacks a versioned $lib, computed from the binaries: '$depends'"
done

# lintian at its most demanding: no error, warning, pedantic or experimental tag.
# Informational tags are shown, not failed: the two met so far are false alarms that
# depend on the compiler's choices. hardening-no-fortify-functions: wavpeek is built
# with -D_FORTIFY_SOURCE=2 like wavpeek-cli, but none of its calls has a buffer whose
# size the compiler knows, so no call gets a checked variant for lintian to find.
# spelling-error-in-binary: text that the compiler inlines as immediate operands
# ("length" moved into place in pieces) reads as a misspelt word in the machine code.
lintian --pedantic --display-info --display-experimental --color never "$deb" 2>&1 |
    grep -v -x -e 'running with root privileges is not recommended!' >"$scratch/lintian"
if grep -q -v '^I: ' "$scratch/lintian"; then
    fail "lintian finds:"
    cat "$scratch/lintian"
elif [ -s "$scratch/lintian" ]; then
    echo "lintian, informational only:"
    cat "$scratch/lintian"
fi

root=$scratch/root
dpkg-deb -x "$deb" "$root"

# The desktop entry: valid without even a hint (a second main category would show the
# entry twice in some menus), launching the packaged program without a file argument,
# naming the packaged icon, claiming no file types.
entry=$root/usr/share/applications/wavpeek.desktop
if [ -f "$entry" ]; then
    desktop-file-validate "$entry" >"$scratch/validate" 2>&1 || fail "desktop-file-validate failed"
    if [ -s "$scratch/validate" ]; then
        fail "desktop-file-validate complains:"
        cat "$scratch/validate"
    fi
    exec_line=$(sed -n 's/^Exec=//p' "$entry")
    [ -x "$root/usr/bin/$exec_line" ] || fail "Exec=$exec_line is not a packaged program with no arguments"
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
        fail "Icon=$icon names no packaged scalable icon"
    grep -q '^MimeType=' "$entry" && fail "the entry claims file types the window cannot open"
    grep -qx 'Terminal=false' "$entry" || fail "the entry does not say Terminal=false"
fi

# The inspector's entry: valid, opening the files given to it, offered for WAVE files.
entry=$root/usr/share/applications/wavpeek-inspect.desktop
if [ -f "$entry" ]; then
    desktop-file-validate "$entry" >"$scratch/validate" 2>&1 || fail "desktop-file-validate failed"
    if [ -s "$scratch/validate" ]; then
        fail "desktop-file-validate complains:"
        cat "$scratch/validate"
    fi
    [ "$(sed -n 's/^Exec=//p' "$entry")" = "wavpeek-inspect %F" ] || fail "the inspector's Exec= is not 'wavpeek-inspect %F'"
    [ -x "$root/usr/bin/wavpeek-inspect" ] || fail "the inspector's entry names no packaged program"
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
        fail "the inspector's Icon=$icon names no packaged scalable icon"
    for type in audio/x-wav audio/wav audio/vnd.wave audio/x-rf64; do
        grep '^MimeType=' "$entry" | tr '=;' '\n\n' | grep -qx "$type" || fail "the inspector's entry lacks $type"
    done
fi

for name in wavpeek wavpeek-inspect; do
    svg=$root/usr/share/icons/hicolor/scalable/apps/$name.svg
    [ -f "$svg" ] && { file -b "$svg" | grep -q SVG || fail "$name.svg is not an SVG image: $(file -b "$svg")"; }
    for png in "$root"/usr/share/icons/hicolor/*x*/apps/$name.png; do
        [ -f "$png" ] || continue
        size=$(basename "$(dirname "$(dirname "$png")")")
        file -b "$png" | grep -q "PNG image data, ${size%x*} x ${size#*x}," ||
            fail "$size/apps/$name.png is not a $size PNG image: $(file -b "$png")"
    done
done
cmp -s "$root/usr/share/icons/hicolor/scalable/apps/wavpeek.svg" \
    "$root/usr/share/icons/hicolor/scalable/apps/wavpeek-inspect.svg" && fail "the inspector has wavpeek's icon"

# Man pages: compressed, rendered by man without a warning, with a NAME line that
# whatis can index, and with the version filled in.
for page in "$root"/usr/share/man/man1/*.1.gz; do
    [ -f "$page" ] || continue
    name=$(basename "$page")
    file -b "$page" | grep -q gzip || fail "$name is not gzip-compressed"
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warns about $name: $warnings"
    lexgrog "$page" >/dev/null 2>&1 || fail "$name has no NAME section that whatis can read"
    zcat "$page" | grep -q "wavpeek $version" || fail "$name does not carry version $version"
done

# The programs find their libraries where the Depends line puts them, not on a
# search path of their own.
for program in "$root"/usr/bin/*; do
    if readelf -d "$program" | grep -Eq '\((RPATH|RUNPATH)\)'; then
        fail "$(basename "$program") carries a library search path"
    fi
done

# The packaged, stripped programs still load and start. The window never quits by
# itself, so being stopped by timeout (124) is the sign that it came up.
cli=$root/usr/bin/wavpeek-cli
if [ -x "$cli" ]; then
    out=$("$cli" --version 2>&1)
    rc=$?
    [ "$rc" -eq 0 ] && [ "$out" = "wavpeek-cli $version" ] ||
        fail "the packaged wavpeek-cli --version gave exit $rc and '$out'"
fi
# wavpeek-cli starts without Qt, and its --map finds the packaged painter.
if [ -x "$cli" ]; then
    readelf -d "$cli" | grep NEEDED | grep -i qt && fail "the packaged wavpeek-cli links Qt"
    if ! (cd "$scratch" && "$cli" write >/dev/null && "$cli" check --map map.png Sample.wav >/dev/null); then
        fail "the packaged wavpeek-cli could not draw a chunk map"
    fi
    [ -f "$scratch/map.png" ] && file -b "$scratch/map.png" | grep -q "PNG image data, 1600 x 64," ||
        fail "the packaged wavpeek-cli's map is not a 1600 x 64 PNG image"
fi
window=$root/usr/bin/wavpeek
if [ -x "$window" ]; then
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$window" 2>&1)
    rc=$?
    [ "$rc" -eq 1 ] && [ "$out" = "wavpeek: cannot open a display (DISPLAY and WAYLAND_DISPLAY are not set)" ] ||
        fail "the packaged wavpeek without a display gave exit $rc and '$out'"
    out=$("$window" --version 2>&1)
    rc=$?
    [ "$rc" -eq 0 ] && [ "$out" = "wavpeek $version" ] ||
        fail "the packaged wavpeek --version gave exit $rc and '$out'"
    (cd "$scratch" && QT_QPA_PLATFORM=offscreen timeout 3 "$window" >"$scratch/window.log" 2>&1)
    rc=$?
    if [ "$rc" -ne 124 ]; then
        fail "the packaged wavpeek did not stay up (exit $rc):"
        cat "$scratch/window.log"
    fi
fi

inspector=$root/usr/bin/wavpeek-inspect
if [ -x "$inspector" ]; then
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$inspector" 2>&1)
    rc=$?
    [ "$rc" -eq 1 ] &&
        [ "$out" = "wavpeek-inspect: cannot open a display (DISPLAY and WAYLAND_DISPLAY are not set)" ] ||
        fail "the packaged wavpeek-inspect without a display gave exit $rc and '$out'"
    out=$("$inspector" --version 2>&1)
    rc=$?
    [ "$rc" -eq 0 ] && [ "$out" = "wavpeek-inspect $version" ] ||
        fail "the packaged wavpeek-inspect --version gave exit $rc and '$out'"
fi

[ "$status" -eq 0 ] && echo "ok: $(basename "$deb")"
exit "$status"
