# Sourced by the Windows scripts: a private Wine prefix that runs the
# cross-built programs, and a screenshot of a program's window on Xvfb.
#   wine_prefix DIR [QT DEPS]  a fresh prefix in DIR; with QT and DEPS, the Qt
#                              and library DLLs and the mingw runtime are on
#                              its path (the installed programs need none)
#   wine_stop                  stops the prefix's wineserver
#   wine_screenshot EXE PNG    starts EXE on a virtual display, keeps its
#                              main window as PNG
# The callers run with `set -euo pipefail`: every probe that may fail while a
# window is still on its way (xdotool finds nothing, a window went away) is
# allowed to fail here instead of ending the caller.
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

wine_prefix() {
  export WINEPREFIX=$1
  export WINEARCH=win64
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  # Wine maps Windows file names to Unix ones through the locale's character set.
  export LC_ALL=C.UTF-8
  unset DISPLAY WAYLAND_DISPLAY
  unset WINEPATH
  if [ $# -ge 3 ]; then
    local runtime
    runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
    export WINEPATH="Z:$2/bin;Z:$3/bin;Z:$runtime;Z:/usr/x86_64-w64-mingw32/lib"
  fi
  "$wine" wineboot --init >/dev/null 2>&1
  # Wine passes no QT_* variable from Unix to the programs: this one goes in
  # the prefix's environment. Without a console QTest writes its results to
  # the debugger only; with it, to standard output.
  "$wine" reg add 'HKCU\Environment' /v QT_ASSUME_STDERR_HAS_CONSOLE /d 1 /f >/dev/null 2>&1
  "$wineserver" -w
}

wine_stop() {
  "$wineserver" -k 2>/dev/null || true
}

wine_screenshot_once() {
  local exe=$1 png=$2 display=:$((90 + RANDOM % 100)) xvfb wm app main="" tags i status=0
  Xvfb "$display" -screen 0 1600x900x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for i in $(seq 50); do
    if DISPLAY=$display xwininfo -root >/dev/null 2>&1; then break; fi
    sleep 0.1
  done
  DISPLAY=$display openbox >/dev/null 2>&1 &
  wm=$!
  (cd "$(dirname "$exe")" && DISPLAY=$display exec "$wine" "./$(basename "$exe")") >"${png%.png}.log" 2>&1 &
  app=$!
  for i in $(seq 600); do
    main=$( (DISPLAY=$display xdotool search --name '^Veltrane Shelvane v1\.1$' 2>/dev/null || true) | head -1)
    [ -n "$main" ] && break
    sleep 0.1
  done
  if [ -z "$main" ]; then
    echo "no main window of $exe appeared; its output:" >&2
    cat "${png%.png}.log" >&2 || true
    status=1
  else
    sleep 2
    # The simulator's tags window opens over it: side by side instead.
    DISPLAY=$display xdotool windowmove "$main" 0 0 || true
    for tags in $(DISPLAY=$display xdotool search --name '^Simulated tags$' 2>/dev/null || true); do
      DISPLAY=$display xdotool windowmove "$tags" 800 0 || true
    done
    DISPLAY=$display xdotool windowactivate "$main" 2>/dev/null || true
    sleep 2
    mkdir -p "$(dirname "$png")"
    if ! DISPLAY=$display import -window "$main" "$png"; then
      echo "could not take the window of $exe; its output:" >&2
      cat "${png%.png}.log" >&2 || true
      status=1
    fi
  fi
  kill "$app" 2>/dev/null || true
  "$wineserver" -k 2>/dev/null || true
  kill "$wm" "$xvfb" 2>/dev/null || true
  wait "$app" "$wm" "$xvfb" 2>/dev/null || true
  if [ $status -eq 0 ]; then echo "wrote $png"; fi
  return $status
}

# Wine now and then fails to create the first window of a prefix whose server
# was just stopped ("CreateWindowEx failed"): a second start then succeeds.
wine_screenshot() {
  if wine_screenshot_once "$@"; then return 0; fi
  echo "trying $1 once more" >&2
  wine_screenshot_once "$@"
}
