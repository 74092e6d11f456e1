#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Qt 6.4.2 (qtbase only, shared libraries) for 64-bit Windows with Debian's mingw-w64,
# from Debian's own source package, once per machine into a cache folder that every later build
# reuses:
#   tools/build-qt-mingw.sh [CACHE_DIR]
# CACHE_DIR defaults to $TM_QT_MINGW_DIR, else ${XDG_CACHE_HOME:-$HOME/.cache}/tasksmanager/
# qt-6.4.2-mingw64. QT_BUILD_JOBS sets the parallel jobs (default: nproc). The folder is ready
# when its stamp file holds this script's recipe; the stamp is written last, so that a build cut
# short is started again from nothing rather than reused half made.
# Needs: mingw-w64 (the -posix compilers), qt6-base-dev-tools and qt6-base-dev (the host's moc,
# rcc and uic and their CMake packages), cmake, ninja-build, perl, dpkg-dev, xz-utils.
set -euo pipefail

qt_version=6.4.2
cache=${1:-${TM_QT_MINGW_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tasksmanager/qt-$qt_version-mingw64}}
jobs=${QT_BUILD_JOBS:-$(nproc)}
triplet=x86_64-w64-mingw32

# The smallest qtbase that the window needs: Core, Gui, Widgets, Test, the windows platform
# plugin and the windowsvista style. Every bundled library is used (zlib, libpng, PCRE2,
# HarfBuzz), so that the DLLs need nothing but the compiler's runtime beside them; pkg-config is
# off so that nothing of the build machine's own libraries is picked up.
features=(
  -DFEATURE_pkg_config=OFF
  -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_printsupport=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no
  # GDI draws the text: the DirectWrite font engine comes only with the Direct2D plugin.
  -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF -DFEATURE_directwrite=OFF -DFEATURE_directwrite3=OFF
  -DFEATURE_freetype=OFF -DFEATURE_fontconfig=OFF
  -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_zstd=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_androiddeployqt=OFF
  # The tablet support needs the wintab headers, which Debian's source does not carry.
  -DFEATURE_tabletevent=OFF
  -DFEATURE_testlib=ON
)
recipe="qtbase $qt_version $triplet-posix shared ${features[*]}"

if [ -f "$cache/.stamp" ] && [ "$(cat "$cache/.stamp")" = "$recipe" ]; then
  echo "Qt for mingw: $cache (cached)"
  exit 0
fi

for tool in "$triplet-g++-posix" cmake ninja perl dpkg-source apt-get /usr/lib/qt6/libexec/moc; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing" >&2; exit 1; }
done

mkdir -p "$(dirname "$cache")"
# One build at a time per cache folder; a second caller waits and then finds the stamp.
exec 9>"$cache.lock"
flock 9
if [ -f "$cache/.stamp" ] && [ "$(cat "$cache/.stamp")" = "$recipe" ]; then
  echo "Qt for mingw: $cache (cached)"
  exit 0
fi
rm -rf "$cache"
work=$(mktemp -d "$cache.build.XXXXXX")
# The work folder goes once the cache is made; after a failure it stays, with its logs.
trap 'echo "$0: failed; the logs are in $work" >&2' EXIT
echo "Building Qt $qt_version for mingw into $cache ($jobs jobs); work folder $work"
started=$(date +%s)

# The source through an apt configuration of this work folder only: its own source list, lists
# and cache, never the system's. As root, apt downloads as the _apt user, which cannot write
# here; a normal user's apt does not change user at all.
apt_dir=$work/apt
mkdir -p "$apt_dir"/{lists/partial,cache/archives/partial,etc}
echo 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main' \
  >"$apt_dir/etc/sources.list"
apt_options=(
  -o "Dir::Etc::sourcelist=$apt_dir/etc/sources.list" -o Dir::Etc::sourceparts=-
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
)
if [ "$(id -u)" -eq 0 ]; then apt_options+=(-o APT::Sandbox::User=root); fi
apt-get "${apt_options[@]}" -q update >"$work/apt.log" 2>&1
(cd "$apt_dir" && apt-get "${apt_options[@]}" -q source --download-only qt6-base >>"$work/apt.log" 2>&1)
dsc=$(ls "$apt_dir"/qt6-base_"$qt_version"+dfsg-*.dsc)
dpkg-source --no-check -x "$dsc" "$work/src" >"$work/source.log" 2>&1

cat >"$work/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $triplet-gcc-posix)
set(CMAKE_CXX_COMPILER $triplet-g++-posix)
set(CMAKE_RC_COMPILER $triplet-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triplet)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

cmake -S "$work/src" -B "$work/build" -G Ninja -Wno-dev \
  -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$cache" -DBUILD_SHARED_LIBS=ON \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  "${features[@]}" >"$work/configure.log" 2>&1 || { tail -n 40 "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" --parallel "$jobs" >"$work/build.log" 2>&1 ||
  { grep -A 20 '^FAILED' "$work/build.log" | head -n 60 >&2; exit 1; }
cmake --install "$work/build" >/dev/null

# The compiler's runtime DLLs, which every Qt DLL needs, beside them: the bin folder runs as it is.
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  cp "$("$triplet-g++-posix" -print-file-name="$dll")" "$cache/bin/"
done
for dll in "$cache"/bin/lib*.dll; do
  [ -s "$dll" ] || { echo "$0: the runtime DLL $dll was not found" >&2; exit 1; }
done

echo "$recipe" >"$cache/.stamp"
trap - EXIT
rm -rf "$work"
echo "Qt for mingw built in $(($(date +%s) - started)) s: $cache"
