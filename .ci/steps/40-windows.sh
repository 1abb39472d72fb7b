# The 64-bit Windows module and the whole test suite, cross-built with
# MinGW-w64 and run under Wine (its own prefix in build/windows, no
# display), then a check of what Vorlant.aex exports and imports.
set -euo pipefail
module=build/windows/Vorlant.aex

# The Wine server of the tests' prefix stays up for a while after the last
# test (cmake/toolchains/wine64-run.sh); stop it, so that nothing of this
# step keeps running after it.
stop_wineserver() {
  local cache=build/windows/CMakeCache.txt server prefix
  [ -f "$cache" ] || return 0
  server=$(sed -n 's/^VORLANT_WINESERVER:FILEPATH=//p' "$cache")
  prefix=$(sed -n 's/^VORLANT_WINEPREFIX:PATH=//p' "$cache")
  if [ -n "$server" ] && [ -d "$prefix" ]; then
    WINEPREFIX=$prefix "$server" -k 2>/dev/null || true
  fi
}
trap stop_wineserver EXIT

cmake --preset windows
cmake --build --preset windows
# Wine now and then fails to start a program at all (no output, within a few
# milliseconds, seen on fresh prefixes); such a test is run once more, with
# its output shown. A test that fails twice fails the step.
if ! ctest --preset windows; then
  echo "re-running the failed Windows tests once"
  ctest --preset windows --rerun-failed --output-on-failure
fi

dump=$(x86_64-w64-mingw32-objdump -p "$module")

# The export name table: the lines after its heading, up to a blank line.
exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {inside = 1; next}
               inside && NF == 0 {inside = 0}
               inside {print $NF}' <<<"$dump")
echo "Vorlant.aex exports: $exports"
if [ "$exports" != "MainEntry" ]; then
  echo "Vorlant.aex must export MainEntry and nothing else" >&2
  exit 1
fi

# Every imported DLL must be part of Windows itself: no MinGW runtime
# (libstdc++, libgcc, libwinpthread) may be needed next to the module.
imports=$(awk '/DLL Name:/ {print $3}' <<<"$dump")
echo "Vorlant.aex imports:" $imports
if [ -z "$imports" ]; then
  echo "no import table found in $module" >&2
  exit 1
fi
for dll in $imports; do
  case "${dll,,}" in
    kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | ntdll.dll | ucrtbase.dll | api-ms-win-*.dll) ;;
    *)
      echo "Vorlant.aex imports $dll, which is not a Windows system DLL" >&2
      exit 1
      ;;
  esac
done
