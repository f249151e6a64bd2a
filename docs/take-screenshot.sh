#!/bin/sh
# Retakes docs/wavpeek-window.png: the window after Read wav of the written test file,
# on a virtual display with no window manager, cropped to the window.
# Needs xvfb, xdotool and imagemagick. Usage: docs/take-screenshot.sh [BUILD_DIR]
set -eu
docs=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$docs/../build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/wavpeek-cli" write "$work/Sample.wav"

cat >"$work/drive.sh" <<EOF
#!/bin/sh
set -eu
cd "$work"
"$build/wavpeek" >"$work/window.log" 2>&1 &
window_pid=\$!
win=\$(xdotool search --sync --onlyvisible --name RIFF | head -1)
sleep 2
# With no window manager nobody gives the window the keyboard; then Enter on Read wav,
# which starts with the focus, opens the dialog, whose name box takes the path.
xdotool windowfocus --sync "\$win"
xdotool key Return
sleep 2
xdotool type --delay 20 "$work/Sample.wav"
xdotool key Return
sleep 2
eval "\$(xdotool getwindowgeometry --shell "\$win")"
import -window root "$work/screen.png"
kill "\$window_pid"
convert "$work/screen.png" -crop "\${WIDTH}x\${HEIGHT}+\${X}+\${Y}" +repage -strip "$docs/wavpeek-window.png"
EOF
chmod +x "$work/drive.sh"
xvfb-run -a -s "-screen 0 640x480x24" "$work/drive.sh"
echo "wrote $docs/wavpeek-window.png"
