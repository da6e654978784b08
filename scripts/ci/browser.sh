#!/usr/bin/env bash
# The dashboard in a real browser: Debian's Chromium in headless mode, driven by
# puppeteer-core, against the server of the regular build on a loopback port.
set -euo pipefail
cd "$(dirname "$0")/../.."
SHELVANE_SERVER_BUILD=build bash tests/browser/run.sh
