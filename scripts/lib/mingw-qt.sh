#!/usr/bin/env bash
# Provides Qt 6.4.2 (qtbase) for x86_64-w64-mingw32 under ~/.cache/shelvane
# and prints its folder. A prebuilt archive in a shared toolchains folder
# (../shared/toolchains beside the repository, or $SHELVANE_TOOLCHAINS) is
# checked against its SHA256SUMS and unpacked; without one, Qt is built from
# Debian's qt6-base source (about 10 minutes on 8 cores). Run as root.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
cache=${SHELVANE_CACHE:-$HOME/.cache/shelvane}
name=qt6.4.2-mingw-w64-x86_64-posix
prefix=$cache/$name
archive=$name.tar.xz

if [ -f "$prefix/.source" ]; then
  echo "$prefix"
  exit 0
fi
mkdir -p "$cache"
log=$cache/$name.log
: >"$log"
exec 3>&1 1>>"$log" 2>&1
trap 'echo "mingw-qt: failed, see $log" >&3; tail -30 "$log" >&3' ERR

toolchains=""
for dir in ${SHELVANE_TOOLCHAINS:-} "$repo/../shared/toolchains" "$repo/../../shared/toolchains"; do
  if [ -f "$dir/$archive" ] && [ -f "$dir/SHA256SUMS" ]; then
    toolchains=$(cd "$dir" && pwd)
    break
  fi
done

stage=$(mktemp -d "$cache/$name.XXXXXX")
trap 'rm -rf "$stage"' EXIT
if [ -n "$toolchains" ]; then
  (cd "$toolchains" && grep -F " $archive" SHA256SUMS | sha256sum -c -)
  tar -C "$stage" -xJf "$toolchains/$archive"
  echo "prebuilt $toolchains/$archive $(grep -F " $archive" "$toolchains/SHA256SUMS" | cut -d' ' -f1)" \
    >"$stage/.source"
else
  # Debian's source lacks the tablet header (wintab.h), so tablet events are
  # off; the Windows platform plugin of 6.4.2 does not build without OpenGL.
  if ! apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Package:'; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
      >/etc/apt/sources.list.d/debian-src.sources
    apt-get update -qq
  fi
  version=$(dpkg-query -W -f '${source:Version}' qt6-base-dev)
  work=$(mktemp -d /tmp/shelvane-qt-mingw.XXXXXX)
  trap 'rm -rf "$stage" "$work"' EXIT
  cd "$work"
  apt-get source --download-only "qt6-base=$version"
  tar xf qt6-base_*.orig.tar.xz
  mkdir build && cd build
  cmake -G Ninja ../qtbase-everywhere-src-6.4.2 \
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=x86_64 \
    -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix \
    -DCMAKE_RC_COMPILER=x86_64-w64-mingw32-windres -DCMAKE_FIND_ROOT_PATH=/usr/x86_64-w64-mingw32 \
    -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY \
    -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$stage" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_opengl=ON -DFEATURE_opengl_desktop=ON \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF
  cmake --build . --parallel "${JOBS:-8}"
  cmake --install .
  echo "built from qt6-base $version" >"$stage/.source"
fi
rm -rf "$prefix"
mv "$stage" "$prefix"
echo "$prefix" >&3
