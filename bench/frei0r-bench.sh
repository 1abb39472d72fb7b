#!/usr/bin/env bash
# Times ffmpeg and melt with the Vorlant frei0r plugin (Paste, Screen)
# against the frei0r baltan filter (and, in ffmpeg, its lagfun) on one
# generated 1080p H.264 input sent to a null output, and reports each
# filter's added time per frame over plain decoding in the same host. The
# hosts run one filter thread (ffmpeg: decoder threads 1, one filter thread;
# melt: real_time=-1); Vorlant runs on one pixel thread (VORLANT_THREADS=1)
# and on all cores. Run by hand; speed is reported, never asserted.
#
#   bench/frei0r-bench.sh [--frames N] [--repeat R] [--plugin-dir DIR]
#
# N frames (default 240) per run; each case runs R times (default 5), the
# cases interleaved, and the median wall time counts. DIR holds vorlant.so
# (default build/bench/frei0r, else build/default/frei0r). baltan comes from
# frei0r-plugins (/usr/lib/frei0r-1).
set -euo pipefail
cd "$(dirname "$0")/.."

frames=240
repeat=5
plugin_dir=
while [ $# -gt 0 ]; do
  case "$1" in
    --frames) frames=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --plugin-dir) plugin_dir=$2; shift 2 ;;
    -h|--help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "frei0r-bench: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done
case "$frames$repeat" in
  *[!0-9]*) echo "frei0r-bench: --frames and --repeat take whole numbers" >&2; exit 2 ;;
esac
if [ -z "$plugin_dir" ]; then
  for dir in build/bench/frei0r build/default/frei0r; do
    if [ -f "$dir/vorlant.so" ]; then plugin_dir=$dir; break; fi
  done
fi
if [ -z "$plugin_dir" ] || [ ! -f "$plugin_dir/vorlant.so" ]; then
  echo "frei0r-bench: no vorlant.so: build first (cmake --preset bench && cmake --build --preset bench)" >&2
  exit 2
fi
baltan_dir=/usr/lib/frei0r-1
if [ ! -f "$baltan_dir/baltan.so" ]; then
  echo "frei0r-bench: $baltan_dir/baltan.so not found: install frei0r-plugins" >&2
  exit 2
fi
command -v ffmpeg >/dev/null || { echo "frei0r-bench: ffmpeg not found" >&2; exit 2; }
command -v melt >/dev/null || { echo "frei0r-bench: melt not found" >&2; exit 2; }
export FREI0R_PATH="$(cd "$plugin_dir" && pwd):$baltan_dir"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input=$work/in.mp4
echo "Generating $frames frames of 1920x1080 H.264 ..."
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=1920x1080:rate=25" -frames:v "$frames" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p "$input"

vorlant_ffmpeg="format=rgba,frei0r=vorlant:paste|screen|0.75|transparent"
vorlant_melt="frei0r.vorlant Transfer=screen Accumulation=0.75 Clear\ To=transparent"
# name|host|VORLANT_THREADS (empty: all cores)|filter (empty: plain decoding)
cases=(
  "ffmpeg decode|ffmpeg||"
  "ffmpeg decode + rgba|ffmpeg||format=rgba"
  "ffmpeg vorlant 1 thread|ffmpeg|1|$vorlant_ffmpeg"
  "ffmpeg vorlant all cores|ffmpeg||$vorlant_ffmpeg"
  "ffmpeg baltan|ffmpeg||format=bgra,frei0r=baltan"
  "ffmpeg lagfun|ffmpeg||format=rgba,lagfun"
  "melt decode|melt||"
  "melt vorlant 1 thread|melt|1|$vorlant_melt"
  "melt vorlant all cores|melt||$vorlant_melt"
  "melt baltan|melt||frei0r.baltan"
)

# Wall time of one ffmpeg run, in seconds, from ffmpeg's own -benchmark line.
run_ffmpeg() {
  local graph=$1
  local args=(-nostdin -hide_banner -benchmark -threads 1 -i "$input" -filter_threads 1)
  [ -n "$graph" ] && args+=(-vf "$graph")
  args+=(-f null -)
  local out
  out=$(ffmpeg "${args[@]}" 2>&1) || { echo "$out" >&2; return 1; }
  if grep -q "vorlant:" <<<"$out"; then grep "vorlant:" <<<"$out" >&2; return 1; fi
  sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p' <<<"$out" | tail -n 1
}

# Wall time of one melt run, in seconds (one render thread, no frame
# dropped).
run_melt() {
  local filter=$1
  local args=(-quiet "$input")
  if [ -n "$filter" ]; then
    local words
    eval "words=($filter)"
    args+=(-filter "${words[@]}")
  fi
  args+=(-consumer null real_time=-1 terminate_on_pause=1)
  local start end out
  start=$(date +%s.%N)
  out=$(melt "${args[@]}" 2>&1) || { echo "$out" >&2; return 1; }
  end=$(date +%s.%N)
  if grep -q "vorlant:" <<<"$out"; then grep "vorlant:" <<<"$out" >&2; return 1; fi
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", e - s }'
}

run_case() {
  local host=$1 threads=$2 filter=$3
  if [ -n "$threads" ]; then export VORLANT_THREADS=$threads; else unset VORLANT_THREADS; fi
  "run_$host" "$filter"
}

declare -A times
for ((r = 1; r <= repeat; r++)); do
  for entry in "${cases[@]}"; do
    IFS='|' read -r name host threads filter <<<"$entry"
    t=$(run_case "$host" "$threads" "$filter")
    times[$name]+="$t "
  done
  echo "run $r of $repeat done"
done

median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

printf '\n%-26s %12s %16s\n' "case ($frames frames)" "ms per frame" "added over decode"
for entry in "${cases[@]}"; do
  IFS='|' read -r name host threads filter <<<"$entry"
  m=$(median "${times[$name]}")
  decode=$(median "${times[$host decode]}")
  awk -v n="$name" -v t="$m" -v d="$decode" -v f="$frames" \
    'BEGIN { printf "%-26s %12.2f %16.2f\n", n, t * 1000 / f, (t - d) * 1000 / f }'
done
echo
echo "Medians of $repeat runs; ffmpeg $(ffmpeg -version | head -n 1 | cut -d' ' -f3), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)."
