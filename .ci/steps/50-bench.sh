# Builds the benchmark programs with the bench preset (optimised, warnings are
# errors) and runs a few small cases once, briefly, to show that they run and
# that vorlant-bench prints the targets table. Speed is only reported, never
# asserted.
set -euo pipefail
cmake --preset bench
cmake --build --preset bench
out=$(mktemp)
trap 'rm -f "$out"' EXIT
./build/bench/bench/vorlant-bench --benchmark_color=false \
  --benchmark_filter='^(ref/memcpy|ref/R2W1_in_place|host/copy|host/transfer_in_front_o128|peer/pixman_over_o128|module/classic_over|render/paste_screen)/8/1920x1080/1/' \
  --benchmark_min_time=0.01 --benchmark_repetitions=1 | tee "$out"
# Every case ran, and the table compared the ones that have a reference.
grep -q '^render/paste_screen/8/1920x1080/1 ' "$out"
grep -q '^peer/pixman_over_o128/8/1920x1080/1 ' "$out"
grep -q '^host/transfer_in_front_o128/8/1920x1080/1 .*peer/pixman_over_o128/8/1920x1080/1 ' "$out"
grep -q 'targets met$' "$out"
# --benchmark_format=json gives one JSON document on stdout (the targets
# table goes to stderr).
./build/bench/bench/vorlant-bench --benchmark_format=json --benchmark_filter='^ref/memcpy/8/1920x1080/1/' \
  --benchmark_min_time=0.01 --benchmark_repetitions=1 2>/dev/null >"$out"
grep -q '"name": "ref/memcpy/8/1920x1080/1"' "$out"
if grep -q 'targets met' "$out"; then
  echo "the JSON report holds the targets table" >&2
  exit 1
fi
# --kernels=avx2 holds transfer_rect to the AVX2 kernels (the general ones
# on a processor without AVX2), and the report's context says which ran; a
# value it does not know is an error.
./build/bench/bench/vorlant-bench --kernels=avx2 --benchmark_format=json \
  --benchmark_filter='^host/transfer_screen_o128/8/1920x1080/1/' \
  --benchmark_min_time=0.01 --benchmark_repetitions=1 2>/dev/null >"$out"
grep -Eq '"transfer_kernels": "(avx2|general)"' "$out"
grep -q '"name": "host/transfer_screen_o128/8/1920x1080/1"' "$out"
if ./build/bench/bench/vorlant-bench --kernels=widest >/dev/null 2>&1; then
  echo "vorlant-bench took --kernels=widest" >&2
  exit 1
fi
# The OBS filter's benchmark (built where libobs is, as here), every case
# once, briefly, under Xvfb: each printed a time, none an error.
obs_bench=./build/bench/bench/obs/vorlant-bench-obs
if [ ! -x "$obs_bench" ]; then
  echo "$obs_bench was not built (is libobs-dev installed?)" >&2
  exit 1
fi
bash tests/obs/run-in-xvfb.sh "$obs_bench" --benchmark_color=false --benchmark_min_time=0.01 \
  --benchmark_repetitions=1 | tee "$out"
for case in filter_paste_blend download upload to_straight to_premultiplied; do
  for depth in 8 16; do
    grep -Eq "^obs/$case/$depth/1920x1080/[0-9]+/manual_time +[0-9.]+ ms " "$out" ||
      { echo "vorlant-bench-obs printed no time for obs/$case/$depth" >&2; exit 1; }
  done
done
if grep -q 'ERROR OCCURRED' "$out"; then
  echo "a case of vorlant-bench-obs failed" >&2
  exit 1
fi
