#!/usr/bin/env bash
# Shotcut with the installed filter folder and plugin under Xvfb, opening a
# clip that carries the Vorlant filter: Shotcut must list the filter (its
# log says it added it), load its panel (ui.qml logs the values it shows,
# which must be the clip's, in the module's menu texts) and report no QML
# error from either file. Then, as a user would with the mouse and keys,
# Difference is picked in the panel's Transfer list and Shotcut saves the
# clip: the saved file must hold it in the plugin's spelling, and melt must
# render it as `vorlant render` renders the same frames.
#
# Shotcut reads its QML from <its program's folder>/../share/shotcut/qml,
# so the test runs a copy of the program from a folder whose share/ holds
# Shotcut's own QML with the installed filter folder beside its filters.
#
# usage: ShotcutPanel.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/EditorRun.sh"
require shotcut xvfb-run xauth xdotool melt ffmpeg cmake
start_scratch "$1"
make_clip "$work/clip.mov" 8

shotcut=$(command -v shotcut)
shotcut=$(readlink -f "$shotcut")
share=$(dirname "$(dirname "$shotcut")")/share/shotcut
installed="$prefix/share/shotcut/qml/filters/vorlant"
[ -f "$installed/meta.qml" ] && [ -f "$installed/ui.qml" ] ||
  fail "cmake --install did not put meta.qml and ui.qml in share/shotcut/qml/filters/vorlant/"
mirror="$work/shotcut"
mkdir -p "$mirror/bin" "$mirror/share/shotcut/qml/filters"
cp "$shotcut" "$mirror/bin/shotcut"
ln -s "$share/translations" "$mirror/share/shotcut/translations"
for entry in "$share"/qml/*; do
  [ "$(basename "$entry")" = filters ] || ln -s "$entry" "$mirror/share/shotcut/qml/"
done
for entry in "$share"/qml/filters/*; do ln -s "$entry" "$mirror/share/shotcut/qml/filters/"; done
ln -s "$installed" "$mirror/share/shotcut/qml/filters/vorlant"

cat >"$work/clip.mlt" <<CLIP
<?xml version="1.0" encoding="utf-8"?>
<mlt LC_NUMERIC="C" producer="clip">
  <producer id="clip">
    <property name="resource">$work/clip.mov</property>
    <property name="mlt_service">avformat</property>
    <filter>
      <property name="mlt_service">frei0r.vorlant</property>
      <property name="shotcut:filter">vorlant</property>
      <property name="Instance">paste</property>
      <property name="Transfer">screen</property>
      <property name="Accumulation">0.25</property>
      <property name="Clear To">transparent</property>
      <property name="Buffer">left</property>
    </filter>
  </producer>
</mlt>
CLIP

log="$work/home/.local/share/Meltytech/Shotcut/shotcut-log.txt"
cat >"$work/drive.sh" <<DRIVE
"$mirror/bin/shotcut" "$work/clip.mlt" >"$work/shotcut.out" 2>&1 &
pid=\$!
for _ in \$(seq 80); do
  grep -q 'Vorlant panel' "$log" 2>/dev/null && break
  sleep 0.5
done
sleep 1
# The Filters tab, the Transfer list (it opens with the current entry,
# Screen, at its top), Difference; then Save As. Places are those of
# Shotcut 22.12's first-run layout on a 1280x1024 screen.
xdotool mousemove 103 397 click 1
sleep 2
xdotool mousemove 470 208 click 1
sleep 1
xdotool mousemove 402 327 click 1
sleep 1
xdotool key ctrl+shift+s
sleep 3
xdotool type --delay 20 "$work/saved.mlt"
sleep 0.5
xdotool key Return
for _ in \$(seq 40); do
  [ -s "$work/saved.mlt" ] && grep -q '</mlt>' "$work/saved.mlt" && break
  sleep 0.5
done
kill \$pid 2>/dev/null
for _ in \$(seq 10); do kill -0 \$pid 2>/dev/null || break; sleep 0.3; done
kill -9 \$pid 2>/dev/null
exit 0
DRIVE
HOME="$work/home" XDG_RUNTIME_DIR="$work/run" FREI0R_PATH="$prefix/lib/frei0r-1:/usr/lib/frei0r-1" \
  timeout 90 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/drive.sh" >"$work/drive.log" 2>&1 ||
  { cat "$work/drive.log" >&2; fail "Shotcut's run failed"; }
[ -s "$log" ] || fail "Shotcut wrote no log"
grep 'Vorlant\|filters/vorlant' "$log"
grep -q 'added filter "Vorlant"' "$log" || fail "Shotcut did not add the filter to its list"
panel="Vorlant panel: Instance Paste, Transfer Screen, Accumulation 25 %, Clear To Transparent, Buffer 'left'"
grep -qF "$panel" "$log" || fail "Shotcut did not show the panel with the clip's values ($panel)"
if grep -E 'filters/vorlant/[^ ]*qml' "$log" | grep -v 'onCompleted' | grep -q .; then
  grep 'filters/vorlant/' "$log" >&2
  fail "Shotcut reported QML problems in the filter's files"
fi
echo "Shotcut listed the filter and loaded its panel without a QML error"

# The clip as Shotcut saved it after the change in the panel.
[ -s "$work/saved.mlt" ] || fail "Shotcut did not save the clip"
filter=$(awk '/<filter[ >]/ { block = $0; inside = 1; next }
              inside { block = block "\n" $0; if (/<\/filter>/) { inside = 0; if (block ~ /frei0r\.vorlant/) last = block } }
              END { print last }' "$work/saved.mlt")
echo "Shotcut wrote:"
echo "$filter"
for expected in 'name="Instance">paste<' 'name="Transfer">difference<' 'name="Accumulation">0\.25<' \
                'name="Clear To">transparent<' 'name="Buffer">left<'; do
  grep -Eq "$expected" <<<"$filter" || fail "the saved filter lacks $expected"
done
melt_render "$work/saved.mlt" 5 "$work/with.rgba"
without_effect "$work/saved.mlt" >"$work/without.mlt"
melt_render "$work/without.mlt" 5 "$work/without.rgba"
tool_render "$work/without.rgba" 64x48 "$work/tool.rgba" --instance paste --transfer difference \
  --accumulation 25 --clear-to transparent
same_bytes "$work/with.rgba" "$work/tool.rgba" "Shotcut's saved clip in melt against vorlant render"
