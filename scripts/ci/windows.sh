#!/usr/bin/env bash
# Cross-builds every program and test program for 64-bit Windows with
# mingw-w64, Qt 6 for mingw (prebuilt archive, else built from Debian's
# source) and the third-party libraries built from Debian's sources; runs
# every test program under Wine (the windows' QTest suites on the offscreen
# platform); starts shelvane.exe under Wine on a virtual display and keeps a
# screenshot of its main window (docs/screenshot-windows.png); then makes the
# installer and tests it (scripts/package-windows.sh --test). Any failing test
# program fails this stage.
set -euo pipefail
cd "$(dirname "$0")/../.."

source scripts/lib/packages.sh
install_missing cmake ninja-build googletest g++-mingw-w64-x86-64-posix wine64 wine dpkg-dev tcl \
  python3 qt6-base-dev qt6-base-dev-tools libsqlite3-dev libzint-dev libfreetype-dev \
  libmosquitto-dev libcpp-httplib-dev nlohmann-json3-dev imagemagick xvfb openbox x11-utils xdotool nsis

source scripts/lib/wine.sh
build=build-windows
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
qt=$(bash scripts/lib/mingw-qt.sh)
deps=$(bash scripts/lib/mingw-deps.sh)
echo "Qt for mingw: $qt ($(cat "$qt/.source"))"
echo "libraries for mingw: $deps"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DSHELVANE_BENCH=OFF \
  -DSHELVANE_DECODER_TESTS=OFF -DSHELVANE_GTEST_FROM_SOURCE=ON -DSHELVANE_WERROR=ON
cmake --build "$build" -j "$jobs"

wine_prefix "$PWD/$build/wineprefix" "$qt" "$deps"
trap wine_stop EXIT

mapfile -t programs < <(find "$build" -name 'test_*.exe' -not -path "$build/googletest/*" | sort)
if [ ${#programs[@]} -eq 0 ]; then
  echo "no Windows test programs were built" >&2
  exit 1
fi
failed=()
for program in "${programs[@]}"; do
  # The windows' suites on the offscreen platform (QT_QPA_PLATFORM does not
  # pass through Wine).
  platform=()
  if x86_64-w64-mingw32-objdump -p "$program" | grep 'DLL Name: Qt6Widgets.dll' >/dev/null; then
    platform=(-platform offscreen)
  fi
  echo "== wine $program ${platform[*]}"
  if ! (cd "$(dirname "$program")" && timeout 900 "$wine" "./$(basename "$program")" "${platform[@]}"); then
    failed+=("$program")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed under Wine: ${failed[*]}" >&2
  exit 1
fi
echo "all ${#programs[@]} Windows test programs passed under Wine"

echo "== screenshot of shelvane.exe under Wine"
wine_screenshot "$build/src/ui/qt/shelvane.exe" docs/screenshot-windows.png

echo "== installer"
bash scripts/package-windows.sh --from "$build" --test
