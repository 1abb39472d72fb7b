# Build and test the default configuration (warnings are errors), exactly as
# the README's test command does, and check what the module file exports.
set -euo pipefail
cmake --preset default
cmake --build --preset default
ctest --preset default

exports=$(nm -D --defined-only build/default/Vorlant.so | awk '{print $3}')
echo "Vorlant.so exports: $exports"
if [ "$exports" != "MainEntry" ]; then
  echo "Vorlant.so must export MainEntry and nothing else" >&2
  exit 1
fi
