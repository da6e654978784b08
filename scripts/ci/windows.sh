#!/usr/bin/env bash
# Cross-builds the logic, the simulator and their tests for 64-bit Windows with
# mingw-w64, then runs every test program under Wine. Any failing test program
# fails this stage.
set -euo pipefail
cd "$(dirname "$0")/../.."

source scripts/lib/packages.sh
install_missing cmake ninja-build googletest g++-mingw-w64-x86-64-posix wine64 wine

build=build-windows
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DSHELVANE_QT=OFF -DSHELVANE_BENCH=OFF \
  -DSHELVANE_GTEST_FROM_SOURCE=ON -DSHELVANE_WERROR=ON
cmake --build "$build" -j "$jobs"

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

# A private prefix under the build folder; no display, no Mono or Gecko.
export WINEPREFIX="$PWD/$build/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine maps Windows file names to Unix ones through the locale's character set.
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
"$wine" wineboot --init
"$wineserver" -w
trap '"$wineserver" -k 2>/dev/null || true' EXIT

mapfile -t programs < <(find "$build" -name 'test_*.exe' -not -path "$build/googletest/*" | sort)
if [ ${#programs[@]} -eq 0 ]; then
  echo "no Windows test programs were built" >&2
  exit 1
fi
failed=()
for program in "${programs[@]}"; do
  echo "== wine $program"
  if ! (cd "$(dirname "$program")" && timeout 900 "$wine" "./$(basename "$program")"); then
    failed+=("$program")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed under Wine: ${failed[*]}" >&2
  exit 1
fi
echo "all ${#programs[@]} Windows test programs passed under Wine"
