#!/usr/bin/env bash
# Installs every Debian and npm package the build, the application and the tests need.
# Run as root on Debian 12. Safe to run again: it installs only what is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

debian_packages=(
  build-essential g++ cmake ninja-build pkg-config git ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libasio-dev nlohmann-json3-dev libsimdjson-dev libcctz-dev libfmt-dev
  libcurl4-openssl-dev libsodium-dev libzip-dev libbrotli-dev libssl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang clang-format libclang-rt-14-dev llvm
  tzdata locales desktop-file-utils appstream
  fontconfig fonts-dejavu-core
  xvfb xauth dbus dbus-x11 at-spi2-core libxtst-dev openbox
  chromium
  nodejs npm
)

missing=()
for p in "${debian_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The machine may carry Node.js from another source that already provides npm.
if command -v npm >/dev/null 2>&1; then
  missing=("${missing[@]/npm/}")
fi
if command -v node >/dev/null 2>&1; then
  missing=("${missing[@]/nodejs/}")
fi
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | grep -v '^$' || true)

if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# A UTF-8 locale for the application's process (WebKitGTK's Intl needs one).
if ! locale -a 2>/dev/null | grep -qi '^C\.utf-\?8$'; then
  echo "no C.UTF-8 locale found" >&2
fi

# Front-end packages: esbuild, the fonts and the browser-test driver.
cd "$here/ui"
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
