#!/usr/bin/env bash
# Installs what is missing, builds, and starts shelvane on the built-in
# simulated gateways (dongles CC01 and CC02 with tags in range). Without a
# display it runs the headless demo script instead.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/lib/packages.sh
install_missing cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev googletest libbenchmark-dev \
                qt6-base-dev qt6-base-dev-tools libgl-dev
install_missing libmosquitto-dev nlohmann-json3-dev
install_missing libfreetype-dev libzint-dev nlohmann-json3-dev fonts-dejavu-core
install_missing libsqlite3-dev
install_missing libcpp-httplib-dev

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target shelvane shelvane-cli

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/src/ui/qt/shelvane "$@"
fi
echo "No display: running the headless demo on the simulator (build/src/cli/shelvane-cli scripts/demo.shelvane)."
exec build/src/cli/shelvane-cli "$@" scripts/demo.shelvane
