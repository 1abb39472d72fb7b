#!/usr/bin/env bash
# Kdenlive with the installed effect description and plugin, driven as a
# user would under Xvfb, through its D-Bus interface and the mouse: a clip
# goes on the timeline, the Vorlant effect on the clip, Screen is picked in
# the panel's Transfer list, and Kdenlive writes its render script for
# melt. The script must hold all five parameters in the plugin's own
# spellings (the lists and the percentage come from the description:
# without it Kdenlive stores the parameters by number), and melt must
# render it exactly as `vorlant render --transfer screen` renders the same
# frames.
#
# usage: KdenliveProject.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/EditorRun.sh"
require kdenlive xvfb-run xauth dbus-run-session dbus-send xdotool melt ffmpeg cmake
start_scratch "$1"
make_clip "$work/clip.mov" 8

cat >"$work/drive.sh" <<'DRIVE'
# Runs inside the D-Bus session and the X server.
set -u
work=$1
kdenlive >"$work/kdenlive.log" 2>&1 &
pid=$!
name=
for _ in $(seq 120); do
  name=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.ListNames 2>/dev/null | grep -o 'org\.kde\.kdenlive-[0-9]*' | head -1)
  [ -n "$name" ] && break
  sleep 0.5
done
[ -n "$name" ] || { echo "Kdenlive did not come up on D-Bus" >&2; kill $pid; exit 1; }
call() {
  dbus-send --session --print-reply --dest="$name" /kdenlive/MainWindow_1 \
    "org.kde.kdenlive.MainWindow.$1" "${@:2}" >/dev/null
}
# Kdenlive saves the document to its stale-files folder a moment after each
# change: each step waits there for what the one before it did.
saved() {
  local pattern=$1 tries=$2
  for _ in $(seq "$tries"); do
    grep -qs -- "$pattern" "$HOME"/.local/share/stalefiles/kdenlive/* && return 0
    sleep 0.5
  done
  return 1
}
# Kdenlive ignores calls that come before its first document is ready: the
# first step is repeated until the document shows it.
for _ in $(seq 20); do
  call addProjectClip "string:file://$work/clip.mov"
  saved 'clip.mov' 6 && break
done
saved 'clip.mov' 1 || { echo "Kdenlive never took the clip" >&2; exit 1; }
sleep 1
call addTimelineClip "string:file://$work/clip.mov"
saved '<entry producer="producer' 60 || { echo "Kdenlive never put the clip on the timeline" >&2; exit 1; }
sleep 1
call addEffect string:frei0r.vorlant
saved 'frei0r.vorlant' 60 || { echo "Kdenlive never put the effect on the clip" >&2; exit 1; }
sleep 1
# In the panel, as a user picks a mode: the clip in the bin, the effect
# stack's tab, the Transfer list, then "S" for its first entry so named
# (Screen). Places are those of Kdenlive 22.12's first-run layout on a
# 1280x1024 screen.
xdotool mousemove 150 110 click 1
sleep 1
xdotool mousemove 829 806 click 1
sleep 2
xdotool mousemove 949 585 click 1
sleep 1
xdotool key s Return
saved 'name="Transfer">screen<' 20 || { echo "the panel's Transfer list did not set screen" >&2; exit 1; }
sleep 1
# The render dialog asks for the job's name; Return takes the one offered.
call scriptRender "string:$work/render.mp4" &
script="$HOME/Videos/kdenlive-renderqueue/export.mlt"
for _ in $(seq 80); do
  [ -s "$script" ] && break
  xdotool key Return 2>/dev/null
  sleep 0.5
done
sleep 1
# Kdenlive may hold on to a dialog: asked, then told.
kill $pid 2>/dev/null
for _ in $(seq 10); do kill -0 $pid 2>/dev/null || break; sleep 0.3; done
kill -9 $pid 2>/dev/null
exit 0
DRIVE

HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_DATA_DIRS="$prefix/share:/usr/share" \
  FREI0R_PATH="$prefix/lib/frei0r-1:/usr/lib/frei0r-1" QT_QPA_PLATFORM=xcb \
  timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session bash "$work/drive.sh" "$work" \
  >"$work/drive.log" 2>&1 || { cat "$work/drive.log" >&2; fail "Kdenlive's run failed"; }
project="$work/home/Videos/kdenlive-renderqueue/export.mlt"
if [ ! -s "$project" ]; then
  tail -20 "$work/kdenlive.log" >&2
  fail "Kdenlive wrote no render script"
fi

# The effect as Kdenlive wrote it on the timeline's clip: every parameter.
filter=$(awk '/<filter[ >]/ { block = $0; inside = 1; next }
              inside { block = block "\n" $0; if (/<\/filter>/) { inside = 0; if (block ~ /frei0r\.vorlant/) last = block } }
              END { print last }' "$project")
[ -n "$filter" ] || fail "the render script has no Vorlant effect"
echo "Kdenlive wrote:"
echo "$filter"
for expected in 'name="Instance">paste<' 'name="Transfer">screen<' 'name="Accumulation">[^<]*=0\.5<' \
                'name="Clear To">current<' 'name="Buffer"(/>|></property>)'; do
  grep -Eq "$expected" <<<"$filter" || fail "the effect lacks $expected"
done

# melt renders the script as the tool renders the same frames: the frames
# melt feeds the effect are those it renders without it.
melt_render "$project" 5 "$work/with.rgba"
without_effect "$project" >"$work/without.mlt"
melt_render "$work/without.mlt" 5 "$work/without.rgba"
size=$(grep -o '<profile[^>]*' "$project" | grep -o 'width="[0-9]*"' | grep -o '[0-9]*')x$(
  grep -o '<profile[^>]*' "$project" | grep -o 'height="[0-9]*"' | grep -o '[0-9]*')
tool_render "$work/without.rgba" "$size" "$work/tool.rgba" --transfer screen
same_bytes "$work/with.rgba" "$work/tool.rgba" "Kdenlive's project in melt against vorlant render"
