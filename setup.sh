#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and then starts the tool or runs the fast tests or every test.
#   ./setup.sh            install what is missing and build (build/)
#   ./setup.sh run        ... then start the tool
#   ./setup.sh check      the short check for developers: install what the build needs, build
#                         Debug with warnings as errors (build-check/: no sanitizers, no Windows
#                         stage, no fuzzers) and run the fast tests (every label but package and
#                         soak)
#   ./setup.sh test       install, build with AddressSanitizer + UndefinedBehaviorSanitizer and
#                         warnings as errors (build-test/), run every test; then the thread tests
#                         under ThreadSanitizer (build-tsan/); then the Windows stage: the core,
#                         the backends and the window cross-compiled for 64-bit Windows, their
#                         tests and the window's end-to-end test under Wine (build-mingw/),
#                         and the core and the Windows backend compiled for 32-bit Windows
#                         with their tests, which are not run (build-mingw32/);
#                         then each fuzz target for FUZZ_SECONDS seconds
#                         (default 20, build-fuzz/)
#   ./setup.sh package    install, build Release (build-package/) and make the Debian package
#   ./setup.sh windows-package
#                         install, build the Windows tool (build-windows/) and make the Windows
#                         package and its installer from the same folder:
#                         build-windows/package/tasksmanager-<version>-win64.zip and .msi
# The Windows builds use Qt for mingw, built once per machine into TM_QT_MINGW_DIR (default
# ${XDG_CACHE_HOME:-$HOME/.cache}/tasksmanager/qt-6.4.2-mingw64) by tools/build-qt-mingw.sh.
set -euo pipefail
cd "$(dirname "$0")"
mode=${1:-build}
case "$mode" in build|run|check|test|package|windows-package) ;;
  *) echo "usage: $0 [build|run|check|test|package|windows-package]" >&2; exit 2;; esac

# Debian 12 packages: the toolchain, Qt 6 (Widgets, Test, DBus and the X11 platform plugin), the
# libraries of the backends, the exporter's HTTP server (libmicrohttpd), web configuration
# (yaml-cpp) and bcrypt passwords (libcrypt), GoogleTest, and Xvfb for the tests that need an X
# display.
packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-svg-dev qt6-qpa-plugins libgl-dev
  zlib1g-dev libsqlite3-dev libinih-dev
  libmicrohttpd-dev libyaml-cpp-dev libcrypt-dev
  libxcb1-dev libxcb-ewmh-dev libxcb-icccm4-dev libxcb-res0-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev
  xvfb xauth fonts-dejavu-core
  dbus-daemon xdg-utils
)
# The test command also fuzzes the parsers of outside data, with clang's libFuzzer, and reads the
# filled comment page back from a real browser's document (headless Chromium), lets a real
# Prometheus server scrape the headless exporter (over TLS with a certificate that openssl makes
# and curl trusts), and holds the readings of copyright files and desktop entries against
# Debian's and GLib's own parsers.
if [ "$mode" = test ]; then packages+=(clang libclang-rt-14-dev chromium prometheus openssl curl python3-debian python3-gi gir1.2-glib-2.0); fi
# The window's test in Japanese and Simplified Chinese needs a font with their characters: WenQuanYi
# Micro Hei is the smallest that Debian has (1.6 MB; Arabic is in DejaVu Sans already).
if [ "$mode" = test ]; then packages+=(fonts-wqy-microhei); fi
# ... and runs the tool in a headless sway session (sway with Xwayland, the iproute2 of its private
# network's loopback) beside native Wayland windows (foot) and an X client that does not name its
# process (xmessage of x11-utils, also used by the X windows' test on Xvfb), its own window as a
# native Wayland client (Qt's Wayland platform, qt6-wayland).
if [ "$mode" = test ]; then packages+=(sway xwayland foot x11-utils iproute2 qt6-wayland); fi
# ... and builds the tool for Windows with mingw-w64 (the -posix compilers, zlib for the target,
# GoogleTest from Debian's source) and runs its tests under 64-bit Wine. Qt for mingw is built
# from Debian's source package (dpkg-source, ninja, the host's Qt tools); the pictures are
# rendered to PNG by rsvg-convert. The tool's .ico is packed by icoutils' icotool; the MSI installer
# is built by wixl (msitools' WiX compiler).
if [ "$mode" = test ] || [ "$mode" = windows-package ]; then
  packages+=(mingw-w64 libz-mingw-w64-dev googletest wine64 wine
             dpkg-dev ninja-build perl xz-utils qt6-base-dev-tools librsvg2-bin icoutils wixl)
fi
# The Debian packages: dpkg-shlibdeps works out their dependencies and rsvg-convert renders the
# PNG icons; the package test checks them with lintian, the desktop entry with
# desktop-file-validate and the man pages with man, and installs, runs and purges the exporter's
# package in a throw-away Debian root that mmdebstrap makes.
if [ "$mode" = test ] || [ "$mode" = package ]; then
  packages+=(dpkg-dev lintian desktop-file-utils man-db librsvg2-bin)
fi
if [ "$mode" = test ]; then packages+=(mmdebstrap curl); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc)
build() {  # build DIR [cmake options...]
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

qt_mingw_dir=${TM_QT_MINGW_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tasksmanager/qt-6.4.2-mingw64}
windows_toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake)
windows32_toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-i686.cmake)
# Runs a command with a Wine prefix of the build folder DIR and an X server of its own: an Xvfb on
# a free display number, local socket only. Wine ties the session's desktop to the display of its
# first program, so the whole session (the prefix's services, the build's programs, every test)
# runs on this one. wineserver runs persistently for the build (the data files are packed by a
# Windows program) and for ctest. At the end, whatever the command did, wineserver -k ends this
# prefix's programs and the Xvfb is ended by its process id.
with_wine() {  # with_wine DIR COMMAND...
  local dir=$1; shift
  mkdir -p "$dir"
  (
    export WINEPREFIX="$PWD/$dir/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    x_dir=$(mktemp -d "${TMPDIR:-/tmp}/tm-wine-x.XXXXXX")
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$x_dir/display" 2>"$x_dir/xvfb.log" &
    xvfb=$!
    trap 'wineserver -k || true; kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$x_dir"' EXIT
    for _ in $(seq 600); do
      [ -s "$x_dir/display" ] && break
      kill -0 "$xvfb" 2>/dev/null || { cat "$x_dir/xvfb.log" >&2; exit 1; }
      sleep 0.1
    done
    [ -s "$x_dir/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
    export DISPLAY=:$(head -n 1 "$x_dir/display")
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -i >/dev/null 2>&1
      wineserver -w
    fi
    wineserver -p
    # The prefix's own services start now, outside any pipe of ctest's: started by the first test
    # program instead, they would keep its output pipe open and its discovery would never end.
    wineboot >/dev/null 2>&1
    "$@"
  )
}

# The Windows stage of the test command: the core, the contracts, the scripted and the Windows
# backend and the window, built for 64-bit Windows against Qt for mingw (built once into its
# cache), with all their tests and the window's end-to-end test, under Wine. Then the same
# without the window (there is no Qt for 32-bit mingw) compiled for 32-bit Windows: there is no
# 32-bit Wine to run it, so that build runs nothing it makes (TM_COMPILE_ONLY) and is not tested.
windows_stage() {
  tools/build-qt-mingw.sh "$qt_mingw_dir"
  build build-mingw "${windows_toolchain[@]}" -DCMAKE_BUILD_TYPE=Debug -DTM_WARNINGS_AS_ERRORS=ON \
    -DTM_PLATFORM=windows -DTM_QT_MINGW_DIR="$qt_mingw_dir"
  ctest --test-dir build-mingw --output-on-failure -j "$jobs" --timeout 300
  build build-mingw32 "${windows32_toolchain[@]}" -DCMAKE_BUILD_TYPE=Debug \
    -DTM_WARNINGS_AS_ERRORS=ON -DTM_PLATFORM=windows -DTM_BUILD_UI=OFF
}

windows_package() {
  tools/build-qt-mingw.sh "$qt_mingw_dir"
  build build-windows "${windows_toolchain[@]}" -DCMAKE_BUILD_TYPE=Release -DTM_BUILD_TESTS=OFF \
    -DTM_PLATFORM=windows -DTM_QT_MINGW_DIR="$qt_mingw_dir"
  cmake --build build-windows --target tm_windows_installer
}

case "$mode" in
  build)
    build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTM_BUILD_TESTS=OFF
    echo "Built: build/bin/tasksmanager"
    ;;
  run)
    build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTM_BUILD_TESTS=OFF
    exec build/bin/tasksmanager
    ;;
  check)
    build build-check -DCMAKE_BUILD_TYPE=Debug -DTM_SANITIZE= -DTM_WARNINGS_AS_ERRORS=ON \
      -DTM_BUILD_TESTS=ON -DTM_BUILD_BENCHMARKS=OFF
    export QT_QPA_PLATFORM=offscreen
    # The slow tests stay for the test command: the packages' and the soak test.
    ctest --test-dir build-check --output-on-failure -j "$jobs" -LE '^(package|soak)$' --timeout 300
    ;;
  test)
    build build-test -DCMAKE_BUILD_TYPE=Debug -DTM_SANITIZE=address -DTM_WARNINGS_AS_ERRORS=ON
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export QT_QPA_PLATFORM=offscreen
    ctest --test-dir build-test --output-on-failure -j "$jobs" --timeout 300
    # Only the tests of the threads are built a second time, under ThreadSanitizer.
    cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DTM_SANITIZE=thread -DTM_WARNINGS_AS_ERRORS=ON >/dev/null
    cmake --build build-tsan -j "$jobs" --target tm_thread_tests
    TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads --timeout 300
    export QT_BUILD_JOBS=$jobs
    with_wine build-mingw windows_stage
    # Every parser of outside data, under libFuzzer for a short fixed time each.
    fuzz/run.sh build-fuzz "${FUZZ_SECONDS:-20}"
    ;;
  package)
    # Debian's own hardening flags (dpkg-buildflags, all of them), as a package built by Debian
    # would have; the packages' file times are the changelog's, so a rebuild gives the same bytes.
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/debian/changelog -S Timestamp)
    export SOURCE_DATE_EPOCH
    build build-package -DCMAKE_BUILD_TYPE=Release -DTM_BUILD_TESTS=OFF \
      -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
      -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
      -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
      -DCMAKE_SHARED_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
    debs=$(cd build-package && cpack -G DEB | sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p')
    for deb in $debs; do echo "Built: $deb (install it with: sudo apt install $deb)"; done
    ;;
  windows-package)
    export QT_BUILD_JOBS=$jobs
    with_wine build-windows windows_package
    echo "Built: $(ls build-windows/package/*.zip build-windows/package/*.msi)"
    ;;
esac
