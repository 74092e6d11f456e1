# SPDX-License-Identifier: MIT
# 32-bit Windows with Debian's mingw-w64 (packages mingw-w64 and libz-mingw-w64-dev):
#   cmake -S . -B build-mingw32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-i686.cmake \
#         -DTM_PLATFORM=windows -DTM_BUILD_UI=OFF
# This build is compiled only: there is no 32-bit Wine here, so no emulator is set, and the build
# runs none of its programs (TM_COMPILE_ONLY, on by default without an emulator). Qt for mingw is
# built for 64-bit only, so the window is not part of it.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TM_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
