#!/usr/bin/env bash
# Makes dist/ShelvaneSetup-VERSION.exe with NSIS: shelvane.exe,
# shelvane-cli.exe and shelvane-server.exe, the Qt DLLs and plugins they load
# (what windeployqt would copy), the mingw runtime DLLs, the label fonts, a
# Start-menu folder and an uninstaller.
#   --from BUILD  take the programs from that cross build (scripts/ci/windows.sh
#                 leaves one in build-windows); else they are built here
#   --test        then install it silently into a fresh Wine prefix, run the
#                 installed shelvane-cli.exe (--version, and a convert whose
#                 frame must equal the Linux build's byte for byte), and
#                 uninstall it
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

build=""
test=0
while [ $# -gt 0 ]; do
  case $1 in
    --from) build=$2; shift 2 ;;
    --test) test=1; shift ;;
    *) echo "usage: $0 [--from BUILD] [--test]" >&2; exit 2 ;;
  esac
done

source scripts/lib/packages.sh
install_missing cmake ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 nsis wine64 wine \
  dpkg-dev tcl python3 qt6-base-dev qt6-base-dev-tools libsqlite3-dev libzint-dev libfreetype-dev \
  libmosquitto-dev libcpp-httplib-dev nlohmann-json3-dev fonts-dejavu-core imagemagick
qt=$(bash scripts/lib/mingw-qt.sh)
deps=$(bash scripts/lib/mingw-deps.sh)
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
if [ -z "$build" ]; then
  build=build-windows-package
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DSHELVANE_BENCH=OFF -DBUILD_TESTING=OFF
  cmake --build "$build" -j "$jobs" --target shelvane shelvane-cli shelvane-server
fi
version=$(sed -n 's/^project(Shelvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

stage=$build/installer/stage
rm -rf "$build/installer"
mkdir -p "$stage"
for program in src/ui/qt/shelvane.exe src/cli/shelvane-cli.exe src/server/shelvane-server.exe; do
  cp "$build/$program" "$stage/"
done
x86_64-w64-mingw32-strip "$stage"/*.exe

# The plugins windeployqt copies for Core, Gui, Widgets and Network.
for plugin in platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qjpeg.dll \
  imageformats/qgif.dll imageformats/qico.dll tls/qschannelbackend.dll tls/qcertonlybackend.dll; do
  mkdir -p "$stage/$(dirname "$plugin")"
  cp "$qt/plugins/$plugin" "$stage/$plugin"
done
# Then every DLL the programs and plugins import, found among Qt's, the
# libraries' and mingw's; the rest are Windows' own.
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
search=("$qt/bin" "$deps/bin" "$runtime" /usr/x86_64-w64-mingw32/lib)
pending=("$stage"/*.exe "$stage"/*/*.dll)
while [ ${#pending[@]} -gt 0 ]; do
  file=${pending[0]}
  pending=("${pending[@]:1}")
  for dll in $(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
    [ -e "$stage/$dll" ] && continue
    for dir in "${search[@]}"; do
      if [ -f "$dir/$dll" ]; then
        cp "$dir/$dll" "$stage/"
        pending+=("$stage/$dll")
        break
      fi
    done
  done
done
mkdir -p "$stage/fonts"
cp "$build"/share/shelvane/fonts/*.ttf "$stage/fonts/"

# The uninstaller removes what was installed, file by file.
filelist=$build/installer/files.nsh
(cd "$repo/$stage" && find . -type f | sed 's|^\./||' | sort | sed 's|/|\\|g; s|^|  Delete "$INSTDIR\\|; s|$|"|'
  cd "$repo/$stage" && find . -mindepth 1 -type d | sed 's|^\./||' | sort -r | sed 's|/|\\|g; s|^|  RMDir "$INSTDIR\\|; s|$|"|') \
  >"$filelist"

mkdir -p dist
setup=dist/ShelvaneSetup-$version.exe
makensis -V2 -DVERSION="$version" -DSTAGE="$repo/$stage" -DFILELIST="$repo/$filelist" \
  -DOUTFILE="$repo/$setup" packaging/windows/shelvane.nsi
ls -l "$setup"
[ $test -eq 1 ] || exit 0

echo "== installer under Wine"
source scripts/lib/wine.sh
wine_prefix "$repo/$build/installer/wineprefix"
trap wine_stop EXIT
"$wine" "$repo/$setup" /S '/D=C:\Shelvane'
"$wineserver" -w
installed=$WINEPREFIX/drive_c/Shelvane
ls "$installed"
[ -f "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Shelvane/Shelvane.lnk" ]

reported=$("$wine" 'C:\Shelvane\shelvane-cli.exe' --version | tr -d '\r')
echo "$reported"
[ "$reported" = "shelvane-cli $version" ]

# A picture with edges, a gradient and a name beyond ASCII.
work=$(mktemp -d)
picture="$work/étiquette €.bmp"
convert -size 296x128 gradient:white-black -fill white -draw "rectangle 20,20 120,70" \
  -fill black -draw "circle 220,64 250,64" -type TrueColor "BMP3:$picture"
linux_cli=${SHELVANE_LINUX_CLI:-}
if [ -z "$linux_cli" ]; then
  for candidate in build/src/cli/shelvane-cli build-package/src/cli/shelvane-cli; do
    [ -x "$candidate" ] && linux_cli=$candidate && break
  done
fi
if [ -z "$linux_cli" ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build -j "$jobs" --target shelvane-cli
  linux_cli=build/src/cli/shelvane-cli
fi
QT_QPA_PLATFORM=offscreen "$linux_cli" convert "$picture" "$work/linux.bin"
"$wine" 'C:\Shelvane\shelvane-cli.exe' convert "Z:$picture" "Z:$work/windows €.bin"
cmp "$work/linux.bin" "$work/windows €.bin"
echo "the installed program's frame equals the Linux build's ($(stat -c %s "$work/linux.bin") bytes)"
rm -rf "$work"

"$wine" 'C:\Shelvane\uninstall.exe' /S
"$wineserver" -w
# The uninstaller runs from a copy of itself in the temporary folder.
for _ in $(seq 100); do
  [ -e "$installed" ] || break
  sleep 0.1
done
if [ -e "$installed" ]; then
  echo "left after uninstalling:" >&2
  find "$installed" >&2
  exit 1
fi
[ ! -e "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Shelvane" ]
echo "installed, ran and uninstalled under Wine"
