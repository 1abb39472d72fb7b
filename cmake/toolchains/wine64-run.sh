#!/bin/sh
# Runs one cross-built program under 64-bit Wine; the toolchain's
# CMAKE_CROSSCOMPILING_EMULATOR, used by test discovery and CTest:
#   wine64-run.sh WINE64 WINESERVER PROGRAM [ARGUMENTS...]
# The caller sets the environment (WINEPREFIX, WINEDEBUG, no display).
#
# Left to itself, the first Wine program of a burst starts the server and
# its helper processes, which keep that program's output open until the
# server stops, so whoever reads it (CTest, test discovery) waits; and a
# program that starts just as an idle server shuts down fails with
# "recvmsg: Connection reset by peer". So the server is started here first,
# once, with its helpers' output elsewhere, and it stays for a minute after
# the last program. `WINEPREFIX=... wineserver -k` stops it at once.
set -eu
wine64=$1
server=$2
shift 2
(
  flock 9
  # Exits with 0 only when it started a new server.
  if "$server" -p60 </dev/null >/dev/null 2>&1 9>&-; then
    "$wine64" cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$WINEPREFIX.lock"
exec "$wine64" "$@"
