# The OBS filter beyond its tests (which run in the default suite): it
# exports OBS's module entry points and MainEntry only, and cmake --install
# puts it and its data where OBS looks for plugins.
set -euo pipefail
plugin=build/default/obs/vorlant-obs.so
if [ ! -f "$plugin" ]; then
  echo "$plugin was not built (is libobs-dev installed?)" >&2
  exit 1
fi
expected="MainEntry obs_module_description obs_module_free_locale obs_module_get_string obs_module_load obs_module_lookup obs_module_name obs_module_set_locale obs_module_set_pointer obs_module_text obs_module_unload obs_module_ver"
exports=$(nm -D --defined-only "$plugin" | awk '{print $3}' | sort | xargs)
echo "vorlant-obs.so exports: $exports"
if [ "$exports" != "$expected" ]; then
  echo "vorlant-obs.so must export OBS's module entry points and MainEntry, nothing else" >&2
  exit 1
fi

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
# Into OBS's own plugin folder under any prefix: Debian's OBS loads plugins
# from /usr/lib/<multiarch>/obs-plugins/.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for root in "$prefix/opt" "$prefix/usr"; do
  cmake --install build/default --prefix "$root" >/dev/null
  for file in "lib/$multiarch/obs-plugins/vorlant-obs.so" share/obs/obs-plugins/vorlant-obs/locale/en-US.ini; do
    test -f "$root/$file" || { echo "cmake --install --prefix $root did not write $file" >&2; exit 1; }
  done
done
echo "vorlant-obs.so installs into lib/$multiarch/obs-plugins/, its data into share/obs/obs-plugins/vorlant-obs/"
