#!/bin/bash
# Records the sample in this folder with the viewer itself: the sensor
# emulator on a pseudo-terminal, pyxviewer -r on a virtual X display, a
# scripted click on Connect, continuous capture for RECORD_SECONDS, a click on
# Disconnect, then File > Quit.
# (The toggle is reached from the keyboard, so its position does not matter.) Overwrites the three logs here.
#
#   BUILD=/path/to/build samples/record-sample.sh
#
# Needs xvfb-run, xdotool and a build with pyxviewer and pyx-emulator. The
# click positions are those of the default window laid out at the top left
# of the display.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD:?set BUILD to the build folder}
seconds=${RECORD_SECONDS:-25}
work=$(mktemp -d)
trap 'kill "$emulator" 2>/dev/null || true; rm -rf "$work"' EXIT

"$build/tools/emulator/pyx-emulator" --pty --link "$work/pyx0" > "$work/emulator.txt" &
emulator=$!
for _ in $(seq 50); do [ -e "$work/pyx0" ] && break; sleep 0.1; done

cat > "$work/session.sh" <<SESSION
#!/bin/bash
set -eu
cd "$here"
"$build/viewer/pyxviewer" -r --port "$work/pyx0" &
viewer=\$!
for _ in \$(seq 100); do
    window=\$(xdotool search --name "PYX Viewer" 2>/dev/null | head -1 || true)
    [ -n "\$window" ] && break
    sleep 0.1
done
xdotool windowmove "\$window" 0 0
sleep 1
[ -n "\${SHOT:-}" ] && import -window root "\$SHOT-start.png"
xdotool windowfocus "\$window"
# From the port list, two Tabs reach the Connect toggle.
xdotool key Tab Tab space          # Connect
sleep $seconds
[ -n "\${SHOT:-}" ] && import -window root "\$SHOT-end.png"
xdotool key space                  # Disconnect
sleep 0.5
xdotool mousemove 23 10 click 1    # File
sleep 0.5
xdotool mousemove 45 34 click 1    # Quit
wait "\$viewer"
SESSION
chmod +x "$work/session.sh"
XDG_CONFIG_HOME="$work/config" xvfb-run -a -s "-screen 0 1600x1200x24" "$work/session.sh"
ls -l "$here"/mConnection_0.log "$here"/mPyxCtrl_0.log "$here"/mPyxCtrl_thread_0.log
