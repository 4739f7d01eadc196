#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the desktop install: the executable, the
# menu entry, the icons at their hicolor sizes and the metainfo in their places, the entry and the
# metainfo valid.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${PEMOLA_BUILD_DIR:-$here/build}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
status=0
for file in bin/pemola-chart share/applications/com.pemola.chart.desktop share/metainfo/com.pemola.chart.metainfo.xml \
  share/icons/hicolor/{32x32,128x128,256x256,512x512}/apps/com.pemola.chart.png; do
  [ -f "$prefix/$file" ] || { echo "not installed: $file" >&2; status=1; }
done
desktop-file-validate "$prefix/share/applications/com.pemola.chart.desktop" || status=1
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/com.pemola.chart.metainfo.xml" || status=1
exit $status
