#!/usr/bin/env bash
# Builds the Debian packages shelvane, shelvane-cli and shelvane-server into
# dist/ with CPack (dependencies from dpkg-shlibdeps, version from the
# project). BUILD_DIR may name the build folder (default build-package).
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/lib/packages.sh
install_missing cmake ninja-build g++ pkg-config dpkg-dev file qt6-base-dev qt6-base-dev-tools libgl-dev \
  libsqlite3-dev libzint-dev libfreetype-dev libcpp-httplib-dev nlohmann-json3-dev libmosquitto-dev \
  fonts-dejavu-core

build=${BUILD_DIR:-build-package}
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DSHELVANE_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr
cmake --build "$build" -j "$jobs"
rm -rf "$build/_CPack_Packages"
(cd "$build" && cpack -G DEB)
mkdir -p dist
rm -f dist/*.deb
cp "$build"/*.deb dist/
ls -l dist/*.deb
