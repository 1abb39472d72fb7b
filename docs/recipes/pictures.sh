#!/bin/sh
# Makes the recipe pictures of docs/modes.md: frame 48 of the demo clip
# through each recipe's settings, one PNG each, into OUT (default
# docs/recipes). Run from the repository with a built program:
#   docs/recipes/pictures.sh [VORLANT] [OUT]
# VORLANT defaults to build/default/vorlant/vorlant. Needs ffmpeg for the
# light footage (the demo clip, inverted).
set -eu
vorlant=${1:-build/default/vorlant/vorlant}
out=${2:-docs/recipes}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$vorlant" demo -o "$work/demo" --quiet
clip=$work/demo/original/frame_%04d.png
mkdir -p "$work/light" "$out"
ffmpeg -loglevel error -start_number 0 -i "$clip" -vf negate -start_number 0 "$work/light/frame_%04d.png"

frame() {  # frame NAME ARGS...: frame 48 of a render, after its 48 frames of trail
  name=$1
  shift
  "$vorlant" render "$@" --frames 48 -o "$out/$name.png" --overwrite --quiet
}

# The footage as it is, for comparison.
cp "$work/demo/original/frame_0048.png" "$out/footage.png"
cp "$work/light/frame_0048.png" "$out/light-footage.png"

# A light streak on dark footage.
frame streak "$clip" --transfer add --accumulation 40
# An echo of a subject at full strength: the subject as it is, its echoes
# fading behind it.
frame echo "$clip" --transfer lighten --accumulation 95
# A fading trail on light footage.
frame light-trail "$work/light/frame_%04d.png" --transfer darken --accumulation 80

# A trail behind a layer with alpha, and two layers with separate trails:
# comp files next to the demo's sources.
cat >"$work/demo/behind.json" <<'JSON'
{
  "width": 320, "height": 180,
  "layers": [
    {"name": "background", "source": "source/background.png"},
    {"name": "shapes", "source": "source/shapes/frame_%04d.png",
     "effect": {"transfer": "composite-over", "accumulation": 85}}
  ]
}
JSON
cat >"$work/demo/two-trails.json" <<'JSON'
{
  "width": 320, "height": 180,
  "layers": [
    {"name": "clip", "source": "original/frame_%04d.png",
     "effect": {"transfer": "blend", "accumulation": 60, "clear_to": "current", "buffer": "echo"}},
    {"name": "shapes", "source": "source/shapes/frame_%04d.png",
     "effect": {"transfer": "screen", "accumulation": 85, "buffer": "glow"}}
  ]
}
JSON
frame behind --comp "$work/demo/behind.json"
frame two-trails --comp "$work/demo/two-trails.json"
