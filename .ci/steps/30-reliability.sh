# Reliability beyond the test suite (whose strict-host, fault-injection and
# soak tests run in the default and asan steps): the command-sequence fuzzer,
# built with the fuzz preset (clang, libFuzzer, ASan, UBSan). Its seed corpus
# runs once as a regression test, then it fuzzes for 60 seconds from a
# scratch copy of the corpus, so the repository's corpus never changes here.
# A failing input is kept in build/fuzz/artifacts/.
set -euo pipefail
cmake --preset fuzz
cmake --build --preset fuzz
ctest --test-dir build/fuzz/fuzz --output-on-failure --no-tests=error

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
corpus=build/fuzz/corpus-ci
artifacts=build/fuzz/artifacts
rm -rf "$corpus"
mkdir -p "$corpus" "$artifacts"
cp fuzz/corpus/* "$corpus"/
build/fuzz/fuzz/vorlant_fuzz_commands -max_total_time=60 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$corpus"
