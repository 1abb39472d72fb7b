#!/usr/bin/env bash
# Times video through `vorlant render` against ffmpeg on the same generated
# clips, in one run, and prints each ratio. Run by hand (speed is reported,
# never asserted):
#
#   bench/video.sh [BUILD_DIR] [FRAMES] [RUNS]   (defaults: build/default, 96, 1)
#
# With RUNS > 1 each command runs that many times, in turn with the others
# (interleaved, so a change in the machine's load falls on all of them), and
# the median run counts; the load average is printed before and after. On a
# shared machine one run is noisy: use 3 or more.
#
# For each size (1920x1080, 3840x2160) and each pair (H.264 to H.264 in MP4,
# ProRes 422 HQ to ProRes 422 HQ in MOV) it times:
#   copy      vorlant render SRC -o OUT --instance copy
#   screen    vorlant render SRC -o OUT --transfer screen   (Paste Screen)
#   lagfun    ffmpeg -i SRC -vf format=gbrp,lagfun OUT
#   transcode ffmpeg -i SRC OUT                             (the floor)
# with the same encoder settings on both sides (libx264 veryfast CRF 18
# yuv420p; prores_ks profile hq). Targets: screen within 1.1x of transcode
# and faster than lagfun.
set -euo pipefail
build=${1:-build/default}
frames=${2:-96}
runs=${3:-1}
vorlant="$build/vorlant/vorlant"
[ -x "$vorlant" ] || { echo "video.sh: $vorlant not found; build first" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "video.sh: ffmpeg not installed" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Wall seconds and peak memory (MB) of a command, as "S MB".
timed() {
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/err" ||
    { echo "video.sh: failed: $*" >&2; cat "$work/err" >&2; exit 1; }
  awk '{ printf "%s %d\n", $1, $2 / 1024 }' "$work/time"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores; $runs runs each, medians"
printf '%-26s %-10s %8s %7s %8s %8s\n' clip run seconds MB 'x trans' 'x lagfun'
for size in 1920x1080 3840x2160; do
  for pair in h264 prores; do
    if [ "$pair" = h264 ]; then
      ext=mp4; enc=(-c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p); vopt=()
    else
      ext=mov; enc=(-c:v prores_ks -profile:v hq -pix_fmt yuv422p10le); vopt=(--codec prores-hq)
    fi
    src="$work/src-$size.$ext"
    # Moving, detailed pictures: a test pattern with noise.
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$size:rate=24" \
      -vf "noise=alls=12:allf=t" -frames:v "$frames" "${enc[@]}" "file:$src"
    declare -A all=()
    declare -A m=()
    run() {  # name, command...: collects each run's time, keeps the peak memory
      local name=$1 s mb; shift
      read -r s mb < <(timed "$@")
      all[$name]="${all[$name]:-} $s"
      if [ -z "${m[$name]:-}" ] || [ "$mb" -gt "${m[$name]}" ]; then m[$name]=$mb; fi
    }
    median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END {
      print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
    for ((i = 0; i < runs; i++)); do
      run transcode ffmpeg -nostdin -v error -y -i "file:$src" "${enc[@]}" "file:$work/ff.$ext"
      run lagfun ffmpeg -nostdin -v error -y -i "file:$src" -vf format=gbrp,lagfun "${enc[@]}" \
        "file:$work/lag.$ext"
      run copy "$vorlant" render "$src" -o "$work/copy.$ext" --instance copy "${vopt[@]}" \
        --overwrite --quiet
      run screen "$vorlant" render "$src" -o "$work/screen.$ext" --transfer screen "${vopt[@]}" \
        --overwrite --quiet
    done
    declare -A t=()
    for name in transcode lagfun copy screen; do t[$name]=$(median "${all[$name]}"); done
    for name in transcode lagfun copy screen; do
      awk -v clip="$size $pair x$frames" -v name="$name" -v s="${t[$name]}" -v mb="${m[$name]}" \
        -v tr="${t[transcode]}" -v lf="${t[lagfun]}" \
        'BEGIN { printf "%-26s %-10s %8.2f %7s %8.2f %8.2f\n", clip, name, s, mb, s / tr, s / lf }'
    done
    echo "  runs (s): $(for name in transcode lagfun copy screen; do printf '%s:%s  ' "$name" "${all[$name]# }"; done)"
    unset t m all
  done
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
