# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer
# (UBSan stops at the first report), but for the tests that only check
# pixels exhaustively through code the rest runs too: the tables of every
# 8-bit pair and alpha of the host's formulas, and the recipes' pictures
# (the demo's own test runs here). Unoptimised under the sanitizers they
# take minutes; the default step runs them.
set -euo pipefail
cmake --preset asan
cmake --build --preset asan
ctest --preset asan
