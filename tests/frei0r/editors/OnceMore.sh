#!/usr/bin/env bash
# Runs a GUI test script, and once more when it fails: the editors are driven
# through their windows with waits sized for an idle machine, and a window
# that takes longer to appear under load must not fail the suite when the
# editor itself works. A second failure fails the test; a skip (77) is kept.
#
#   OnceMore.sh SCRIPT ARGS...
set -u
bash "$@"
rc=$?
if [ "$rc" -eq 0 ] || [ "$rc" -eq 77 ]; then exit "$rc"; fi
echo "the first run of $(basename "$1") failed (exit $rc); running it once more" >&2
bash "$@"
