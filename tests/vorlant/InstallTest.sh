#!/bin/sh
# Installs the build into a temporary prefix and runs the installed program
# from another folder, without VORLANT_MODULE: it must find the installed
# module and its image library from its own location, also when the whole
# prefix is moved and when it is started through a symbolic link.
# Usage: InstallTest.sh CMAKE BUILD_DIR STILL_IMAGE
set -eu
cmake=$1
build=$2
still=$3
unset VORLANT_MODULE VORLANT_IMAGE_IO

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "InstallTest: $*" >&2
  exit 1
}

"$cmake" --install "$build" --prefix "$scratch/prefix" >/dev/null
[ -x "$scratch/prefix/bin/vorlant" ] || fail "bin/vorlant was not installed"
module=$(find "$scratch/prefix/lib" -name Vorlant.so)
[ -n "$module" ] || fail "Vorlant.so was not installed under lib/"
case "$module" in
  */vorlant/Vorlant.so) ;;
  *) fail "the module is not in a vorlant folder: $module" ;;
esac
[ -f "$(dirname "$module")/vorlant-image-io.so" ] ||
  fail "vorlant-image-io.so was not installed beside the module"

mkdir "$scratch/elsewhere"
cd "$scratch/elsewhere"

# info names the installed module.
"$scratch/prefix/bin/vorlant" info >info.txt || fail "installed vorlant info failed"
grep -qx "  file        $module" info.txt || fail "info does not name $module: $(head -3 info.txt)"

# A render, through the module, written in this folder.
"$scratch/prefix/bin/vorlant" render "$still" -o out/frame_%04d.png --frames 0-2 --quiet ||
  fail "installed vorlant render failed"
for k in 0000 0001 0002; do
  [ -s "out/frame_$k.png" ] || fail "the render did not write out/frame_$k.png"
done

# The prefix moved as a whole, and a link to the program from another folder.
mv "$scratch/prefix" "$scratch/moved"
"$scratch/moved/bin/vorlant" info | grep -q "^  file        $scratch/moved/" ||
  fail "the moved program does not find its moved module"
mkdir "$scratch/links"
ln -s "$scratch/moved/bin/vorlant" "$scratch/links/vorlant"
"$scratch/links/vorlant" info | grep -q "^  file        $scratch/moved/" ||
  fail "a link to the program does not find the module"
"$scratch/links/vorlant" render "$still" -o moved/frame_%04d.png --frames 0 --quiet ||
  fail "a link to the moved program does not find the image library"
[ -s moved/frame_0000.png ] || fail "the moved program did not write moved/frame_0000.png"

# Without the module, one line naming where it looked and how to give it.
rm "$scratch/moved/${module#"$scratch/prefix/"}"
if "$scratch/moved/bin/vorlant" info >/dev/null 2>err.txt; then
  fail "info succeeded without a module"
fi
[ "$(wc -l <err.txt)" -eq 1 ] || fail "more than one error line: $(cat err.txt)"
grep -q "cannot find the effect module Vorlant.so (looked at $scratch/moved/" err.txt ||
  fail "unexpected error: $(cat err.txt)"
grep -q -- "--module PATH or set VORLANT_MODULE" err.txt || fail "no hint in: $(cat err.txt)"
echo "installed program and module found from $scratch/moved/bin"
