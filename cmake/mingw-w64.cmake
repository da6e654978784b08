# Cross build for 64-bit Windows with Debian's mingw-w64 toolchain, posix
# thread model. Qt 6 for mingw (scripts/lib/mingw-qt.sh) and the third-party
# libraries built from Debian's sources (scripts/lib/mingw-deps.sh) are taken
# from ~/.cache/shelvane (or $SHELVANE_CACHE) when they are there, so plain
# find_package() and pkg-config calls find them. The programs use the mingw
# runtime DLLs (libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll),
# as the Qt DLLs do; scripts/ci/windows.sh puts them on Wine's path.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

if(DEFINED ENV{SHELVANE_CACHE})
  set(shelvane_cache "$ENV{SHELVANE_CACHE}")
else()
  set(shelvane_cache "$ENV{HOME}/.cache/shelvane")
endif()
set(SHELVANE_MINGW_QT "${shelvane_cache}/qt6.4.2-mingw-w64-x86_64-posix")
set(SHELVANE_MINGW_DEPS "${shelvane_cache}/mingw-deps")

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
if(EXISTS "${SHELVANE_MINGW_DEPS}/.key")
  list(APPEND CMAKE_FIND_ROOT_PATH "${SHELVANE_MINGW_DEPS}")
  list(APPEND CMAKE_PREFIX_PATH "${SHELVANE_MINGW_DEPS}")
  # pkg-config sees only the Windows libraries, never the Linux ones.
  set(ENV{PKG_CONFIG_LIBDIR} "${SHELVANE_MINGW_DEPS}/lib/pkgconfig:${SHELVANE_MINGW_DEPS}/share/pkgconfig")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "/usr/${mingw_triplet}/lib/pkgconfig")
endif()
if(EXISTS "${SHELVANE_MINGW_QT}/.source")
  list(APPEND CMAKE_FIND_ROOT_PATH "${SHELVANE_MINGW_QT}")
  list(APPEND CMAKE_PREFIX_PATH "${SHELVANE_MINGW_QT}")
  # moc, rcc and uic come from Debian's qt6-base-dev-tools.
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run through Wine when ctest is used directly.
find_program(SHELVANE_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(SHELVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SHELVANE_WINE})
endif()
