#!/usr/bin/env bash
# Runs a test program under a fresh Xvfb display with Mesa's software
# renderer (llvmpipe). Without xvfb-run the test is skipped (exit 77) on a
# developer machine and fails when CI is set.
set -euo pipefail
if ! command -v xvfb-run >/dev/null 2>&1; then
  if [ -n "${CI:-}" ]; then
    echo "xvfb-run is not installed (Debian's xvfb); the OBS tests cannot run" >&2
    exit 1
  fi
  echo "xvfb-run is not installed (Debian's xvfb): skipping" >&2
  exit 77
fi
export LIBGL_ALWAYS_SOFTWARE=1
exec xvfb-run -a -s "-screen 0 640x480x24 -nolisten tcp" "$@"
