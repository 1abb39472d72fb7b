#!/usr/bin/env bash
# OBS Studio itself with the filter: the plugin installed as a user installs
# it (~/.config/obs-studio/plugins/vorlant-obs/) in a scratch HOME, OBS
# started on the X display in DISPLAY (run-in-xvfb.sh gives one) on a scene
# collection whose colour source has the
# filter, and OBS's log read until it shows the plugin loaded and the filter
# on the source. OBS is stopped then; the test fails if the log does not
# show both within the time limit, or shows the filter's warnings.
#
#   gui-test.sh PLUGIN_FILE PLUGIN_DATA_DIR
#
# Without obs the test is skipped (exit 77) on a developer machine and fails
# when CI is set.
set -euo pipefail
plugin=$1
data=$2
for program in obs; do
  if ! command -v "$program" >/dev/null 2>&1; then
    if [ -n "${CI:-}" ]; then
      echo "$program is not installed (obs-studio); the OBS GUI test cannot run" >&2
      exit 1
    fi
    echo "$program is not installed: skipping" >&2
    exit 77
  fi
done

home=$(mktemp -d)
obs_pid=""
cleanup() {
  if [ -n "$obs_pid" ] && kill -0 "$obs_pid" 2>/dev/null; then
    kill "$obs_pid" 2>/dev/null || true
    wait "$obs_pid" 2>/dev/null || true
  fi
  rm -rf "$home"
}
trap cleanup EXIT

config=$home/.config/obs-studio
mkdir -p "$config/plugins/vorlant-obs/bin/64bit" "$config/basic/scenes" \
  "$config/basic/profiles/Test"
cp "$plugin" "$config/plugins/vorlant-obs/bin/64bit/"
cp -r "$data" "$config/plugins/vorlant-obs/data"
cat >"$config/global.ini" <<'INI'
[General]
FirstRun=false
LastVersion=486539266
[Basic]
Profile=Test
ProfileDir=Test
SceneCollection=Test
SceneCollectionFile=Test
INI
cat >"$config/basic/profiles/Test/basic.ini" <<'INI'
[General]
Name=Test
[Video]
BaseCX=320
BaseCY=240
OutputCX=320
OutputCY=240
FPSType=0
FPSCommon=30
INI
cat >"$config/basic/scenes/Test.json" <<'JSON'
{
  "name": "Test",
  "current_scene": "Scene",
  "current_program_scene": "Scene",
  "scene_order": [{"name": "Scene"}],
  "sources": [
    {"id": "scene", "versioned_id": "scene", "name": "Scene",
     "settings": {"id_counter": 1, "items": [{"name": "Colour", "id": 1, "visible": true}]}},
    {"id": "color_source", "versioned_id": "color_source_v3", "name": "Colour",
     "settings": {"color": 4278255360, "width": 160, "height": 120},
     "filters": [{"id": "vorlant_filter", "versioned_id": "vorlant_filter", "name": "Trail",
                  "settings": {"instance": "paste", "transfer": "screen", "accumulation": 80.0,
                               "clear_to": "transparent", "buffer": ""}}]}
  ]
}
JSON

export HOME=$home
# One start of OBS, watching its log until it shows the plugin loaded and
# the filter on the source; stopped then.
attempt() {
  rm -rf "$config/logs"
  obs --disable-updater --disable-shutdown-check --collection Test --profile Test \
    >"$home/obs.out" 2>&1 &
  obs_pid=$!
  loaded="" added=""
  for _ in $(seq 1 120); do
    log=$(cat "$config"/logs/*.txt 2>/dev/null || true)
    grep -q "vorlant-obs" <<<"$log" && loaded=yes
    grep -q "filter: 'Trail' (vorlant_filter)" <<<"$log" && added=yes
    if [ -n "$loaded" ] && [ -n "$added" ]; then break; fi
    if ! kill -0 "$obs_pid" 2>/dev/null; then break; fi
    sleep 0.5
  done
  kill "$obs_pid" 2>/dev/null || true
  wait "$obs_pid" 2>/dev/null || true
  obs_pid=""
}
attempt
# Once, under heavy load, OBS's start skipped the user plugin folder: a
# second start tells that apart from a plugin OBS refuses, which fails both.
if [ -z "$loaded" ] || [ -z "$added" ]; then
  echo "OBS's first start did not show the filter loaded (${loaded:-no}) and on the source (${added:-no}); starting it once more" >&2
  attempt
fi
log=$(cat "$config"/logs/*.txt 2>/dev/null || true)
if [ -z "$loaded" ] || [ -z "$added" ]; then
  echo "OBS's log does not show the filter loaded (${loaded:-no}) and on the source (${added:-no})" >&2
  echo "--- the user plugin folder:" >&2
  ls -lR "$config/plugins" >&2
  echo "--- OBS log:" >&2
  echo "$log" >&2
  echo "--- OBS output:" >&2
  tail -30 "$home/obs.out" >&2
  exit 1
fi
grep -E "vorlant-obs|vorlant_filter|\[vorlant\]" <<<"$log"
if grep -q "\[vorlant\]" <<<"$log"; then
  echo "the filter logged warnings in OBS" >&2
  exit 1
fi
echo "OBS loaded vorlant-obs.so and added the filter to a source"
