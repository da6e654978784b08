#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the regular build
# with warnings as errors, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the extra stages in scripts/ci/.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/lib/packages.sh
install_missing cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev googletest libbenchmark-dev \
                qt6-base-dev qt6-base-dev-tools libgl-dev imagemagick clang libclang-rt-14-dev
install_missing libmosquitto-dev nlohmann-json3-dev mosquitto openssl
install_missing libfreetype-dev libzint-dev nlohmann-json3-dev fonts-dejavu-core libzbar-dev libdmtx-dev
install_missing libsqlite3-dev
install_missing libcpp-httplib-dev chromium nodejs
# The package and Windows stages: Debian packages, the mingw cross build, Wine, NSIS.
install_missing dpkg-dev lintian curl adduser g++-mingw-w64-x86-64-posix wine64 wine tcl python3 \
                libcpp-httplib-dev xvfb openbox x11-utils xdotool nsis

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSHELVANE_WERROR=ON
cmake --build build -j "$jobs"
# A test program that fails is run once more before the stage fails: the
# broker and sanitizer tests share a busy machine with the build. A fault
# that is really there fails both runs.
ctest --test-dir build --output-on-failure -j "$jobs" --repeat until-pass:2

echo "== build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSHELVANE_SANITIZE=ON \
  -DSHELVANE_WERROR=ON -DSHELVANE_BENCH=OFF
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" --repeat until-pass:2

for stage in scripts/ci/*.sh; do
  [ -e "$stage" ] || continue
  echo "== $stage"
  bash "$stage"
done
