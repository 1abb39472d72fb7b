# Runs the vorlant tool's frame-rate benchmark (built by the bench step) once,
# briefly, with two I/O threads, to show that it runs. Speed is only
# reported, never asserted.
set -euo pipefail
cmake --build --preset bench --target vorlant-bench-fps
out=$(mktemp)
./build/bench/bench/fps/vorlant-bench-fps --benchmark_color=false \
  --benchmark_filter='/2/' --benchmark_min_time=0.01 | tee "$out"
grep -q '^fps/paste_screen/8/1920x1080/2' "$out"
grep -q '^fps/pass_through/8/1920x1080/2' "$out"
rm -f "$out"
