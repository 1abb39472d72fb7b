# The README's run command, once: `vorlant demo` on the default build must
# write every mode's frames, contact sheet and MP4 preview and the picture of
# every Transfer mode, and `vorlant info`
# must read the module.
set -euo pipefail
vorlant=build/default/vorlant/vorlant
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

"$vorlant" info >/dev/null
"$vorlant" demo -o "$out/demo"
for mode in original blend screen add difference composite-over blend-classic; do
  for file in "$mode/frame_0000.png" "$mode/frame_0071.png" "$mode-sheet.png" "$mode.mp4" "$mode.json"; do
    if [ ! -s "$out/demo/$file" ]; then
      echo "vorlant demo did not write $file" >&2
      exit 1
    fi
  done
done
# The picture of every Transfer mode, from the frames it shows.
for file in transfer-modes.png modes/screen/opaque_0048.png modes/screen/alpha_0048.png \
  modes/blend-frame2-transparent/opaque_0002.png; do
  if [ ! -s "$out/demo/$file" ]; then
    echo "vorlant demo did not write $file" >&2
    exit 1
  fi
done
# A second run replaces the demo's own folder.
"$vorlant" demo -o "$out/demo" --quiet
echo "vorlant demo wrote $(find "$out/demo" -type f | wc -l) files"
