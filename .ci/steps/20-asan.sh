# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer
# (UBSan stops at the first report).
set -euo pipefail
cmake --preset asan
cmake --build --preset asan
ctest --preset asan
