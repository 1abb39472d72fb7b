# Builds the benchmark program with the bench preset (optimised, warnings are
# errors) and runs a few small cases once, briefly, to show that it runs and
# prints the targets table. Speed is only reported, never asserted.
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
