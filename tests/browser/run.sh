#!/usr/bin/env bash
# The dashboard of shelvane-server in a real browser: Debian's Chromium in
# headless mode, driven by puppeteer-core from npm (installed into
# tests/browser/node_modules from the committed lock file), against the server
# of the regular build on a loopback port.
#   SHELVANE_SERVER_BUILD  build folder holding the server (default build)
#   SHELVANE_SCREENSHOT    where to write a screenshot of the page (optional)
set -euo pipefail
cd "$(dirname "$0")/../.."

source scripts/lib/packages.sh
install_missing chromium nodejs
command -v npm >/dev/null || install_missing npm

build=${SHELVANE_SERVER_BUILD:-build}
server="$build/src/server/shelvane-server"
if [ ! -x "$server" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSHELVANE_WERROR=ON
  cmake --build "$build" -j "$(nproc)" --target shelvane-server
fi

(cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
timeout 300 node tests/browser/dashboard_test.mjs "$server" ${SHELVANE_SCREENSHOT:+"$SHELVANE_SCREENSHOT"}
