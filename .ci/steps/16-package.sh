# The Debian package: built with cpack from the default build, installed on
# this machine with apt-get (which brings the libraries it declares), then
# the installed program renders the demo from another folder, finding its
# module from its own location. The package is removed at the end.
set -euo pipefail
sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi

cmake --build --preset default
rm -f build/default/vorlant_*.deb build/default/vorlant-obs_*.deb
(cd build/default && cpack -G DEB)
deb=$(ls build/default/vorlant_*.deb)
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
# The OBS filter has a package of its own, so that the tool does not bring
# OBS's library.
if dpkg-deb --contents "$deb" | grep -q obs-plugins; then
  echo "the vorlant package holds the OBS filter" >&2
  exit 1
fi
obs_deb=$(ls build/default/vorlant-obs_*.deb)
dpkg-deb --info "$obs_deb"
dpkg-deb --contents "$obs_deb"

out=$(mktemp -d)
cleanup() {
  "${sudo[@]}" apt-get remove -y -qq vorlant vorlant-obs >/dev/null 2>&1 || true
  rm -rf "$out"
}
trap cleanup EXIT
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb" "./$obs_deb"

installed=$(command -v vorlant)
if [ "$installed" != /usr/bin/vorlant ]; then
  echo "the package's vorlant is not the one on PATH (found: $installed)" >&2
  exit 1
fi
cd "$out"
env -u VORLANT_MODULE vorlant --version
info=$(env -u VORLANT_MODULE vorlant info)
if ! grep -q '^  file        /usr/lib/.*vorlant/Vorlant.so$' <<<"$info"; then
  echo "the installed vorlant does not load the installed module: $(head -1 <<<"$info")" >&2
  exit 1
fi
env -u VORLANT_MODULE vorlant demo -o demo --quiet
for file in demo/blend/frame_0071.png demo/blend-sheet.png demo/transfer-modes.png; do
  if [ ! -s "$file" ]; then
    echo "the installed vorlant demo did not write $file" >&2
    exit 1
  fi
done
echo "the installed vorlant demo wrote $(find demo -type f | wc -l) files"
# The plugin and the editors' descriptions of it come with the package.
for file in /usr/lib/frei0r-1/vorlant.so /usr/share/kdenlive/effects/frei0r_vorlant.xml \
  /usr/share/shotcut/qml/filters/vorlant/meta.qml /usr/share/shotcut/qml/filters/vorlant/ui.qml; do
  test -f "$file" || { echo "the package did not install $file" >&2; exit 1; }
done
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for file in "/usr/lib/$multiarch/obs-plugins/vorlant-obs.so" /usr/share/obs/obs-plugins/vorlant-obs/locale/en-US.ini; do
  test -f "$file" || { echo "the vorlant-obs package did not install $file" >&2; exit 1; }
done
