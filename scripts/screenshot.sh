#!/usr/bin/env bash
# Makes docs/screenshot.png: shelvane's main window with the "Simulated tags"
# window beside it, and docs/tags_window.png, the Tags window, after a short
# session on the built-in simulator (a gateway, six tags, a picture sent to
# them), photographed under Xvfb.
# BUILD_DIR and JOBS may be set to reuse a build folder or limit the build.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/lib/packages.sh
install_missing cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev googletest libbenchmark-dev \
                qt6-base-dev qt6-base-dev-tools libgl-dev xvfb xauth fonts-dejavu-core

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target shelvane-screenshot

mkdir -p docs
xvfb-run -a -s "-screen 0 1760x860x24" env QT_QPA_PLATFORM=xcb \
  "$build/src/ui/qt/shelvane-screenshot" docs/screenshot.png docs/tags_window.png
echo "wrote docs/screenshot.png and docs/tags_window.png"
