# The frei0r plugin beyond its tests (which run in the default and asan
# suites): it exports the frei0r entry points and MainEntry only, installs
# into <prefix>/lib/frei0r-1/ and works from there alone, in ffmpeg; and its
# benchmark script runs (a smoke run: speed is not checked).
set -euo pipefail
plugin=build/default/frei0r/vorlant.so
expected="MainEntry f0r_construct f0r_deinit f0r_destruct f0r_get_param_info f0r_get_param_value f0r_get_plugin_info f0r_init f0r_set_param_value f0r_update"
exports=$(nm -D --defined-only "$plugin" | awk '{print $3}' | sort | xargs)
echo "vorlant.so exports: $exports"
if [ "$exports" != "$expected" ]; then
  echo "vorlant.so must export the frei0r entry points and MainEntry, nothing else" >&2
  exit 1
fi

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install build/default --prefix "$prefix/usr"
installed="$prefix/usr/lib/frei0r-1/vorlant.so"
test -f "$installed" || { echo "cmake --install did not put the plugin in lib/frei0r-1/" >&2; exit 1; }
# Alone: only the installed file, away from the build tree and its module.
mkdir "$prefix/alone"
cp "$installed" "$prefix/alone/"
out=$(FREI0R_PATH="$prefix/alone" VORLANT_MODULE=/nonexistent ffmpeg -nostdin -v error \
  -f lavfi -i testsrc2=size=64x48:rate=25:duration=0.4 \
  -vf "frei0r=vorlant:paste|screen|0.75|transparent" -f null - 2>&1) || { echo "$out" >&2; exit 1; }
if [ -n "$out" ]; then
  echo "ffmpeg with the installed plugin printed: $out" >&2
  exit 1
fi
echo "the installed plugin runs alone in ffmpeg"

bench/frei0r-bench.sh --frames 10 --repeat 1 --plugin-dir build/default/frei0r
