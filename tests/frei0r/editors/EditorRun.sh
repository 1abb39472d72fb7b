# Shared by the editor tests (sourced): a scratch folder, the project
# installed into it with cmake --install, the programs a test needs, and
# failing with one line.
#
# A program that is missing skips the test (exit 77), except under CI (CI
# set in the environment), where it fails it.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

require() {
  local program
  for program in "$@"; do
    if ! command -v "$program" >/dev/null 2>&1; then
      if [ -n "${CI:-}" ]; then fail "$program is not installed"; fi
      echo "skipped: $program is not installed"
      exit 77
    fi
  done
}

# work: a fresh folder, removed at exit; prefix: the project installed there.
start_scratch() {
  local build=$1
  work=$(mktemp -d "${TMPDIR:-/tmp}/vorlant-editor-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  prefix="$work/prefix"
  cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
  mkdir -p "$work/home" "$work/run"
  chmod 700 "$work/run"
}

# An opaque test clip of 64x48 at 25 frames a second, PNG-coded, with the
# given number of frames.
make_clip() {
  local out=$1 frames=$2
  ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=64x48:rate=25" -frames:v "$frames" \
    -c:v png "$out" || fail "ffmpeg could not write $out"
}

# Renders an MLT file (its first frames: `out` is the last) to raw RGBA.
melt_render() {
  local project=$1 last=$2 out=$3
  FREI0R_PATH="$prefix/lib/frei0r-1:/usr/lib/frei0r-1" melt -quiet "$project" out="$last" \
    -consumer "avformat:$out" f=rawvideo vcodec=rawvideo pix_fmt=rgba real_time=-1 \
    >"$out.log" 2>&1 || { cat "$out.log" >&2; fail "melt could not render $project"; }
  if grep -q "vorlant:" "$out.log"; then
    cat "$out.log" >&2
    fail "the plugin complained in melt"
  fi
}

# The MLT file without the Vorlant filters (each <filter> element on lines of
# its own, as MLT and the editors write them).
without_effect() {
  awk '/<filter[ >]/ { block = $0; inside = !/<\/filter>/; if (!inside && block !~ /frei0r\.vorlant/) print block; next }
       inside { block = block "\n" $0; if (/<\/filter>/) { inside = 0; if (block !~ /frei0r\.vorlant/) print block }; next }
       { print }' "$1"
}

# `vorlant render` of raw RGBA frames of size WxH (the installed program),
# with more options after the size, as raw RGBA.
tool_render() {
  local in=$1 size=$2 out=$3
  shift 3
  mkdir -p "$out.in" "$out.out"
  ffmpeg -nostdin -v error -f rawvideo -pix_fmt rgba -s "$size" -framerate 25 -i "$in" \
    -start_number 0 "$out.in/frame_%04d.png" || fail "ffmpeg could not write PNG frames"
  "$prefix/bin/vorlant" render "$out.in/frame_%04d.png" -o "$out.out/frame_%04d.png" \
    --fps 25 --quiet "$@" || fail "vorlant render failed"
  ffmpeg -nostdin -v error -framerate 25 -i "$out.out/frame_%04d.png" -f rawvideo \
    -pix_fmt rgba "$out" || fail "ffmpeg could not read the tool's frames"
}

# Fails unless the two files hold the same bytes.
same_bytes() {
  local got=$1 expected=$2 what=$3
  [ -s "$expected" ] || fail "$what: nothing to compare with"
  cmp "$got" "$expected" >/dev/null || fail "$what: $(cmp "$got" "$expected" 2>&1 | head -1)"
  echo "$what: the same $(stat -c %s "$got") bytes"
}
