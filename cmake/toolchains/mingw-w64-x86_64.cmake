# SPDX-License-Identifier: MIT
# 64-bit Windows with Debian's mingw-w64 (packages mingw-w64 and libz-mingw-w64-dev):
#   cmake -S . -B build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
#         -DTM_BUILD_UI=OFF
# Executables are linked -static, so that they run without the compiler's DLLs beside them, and
# run under Wine (package wine64) wherever the build runs one: the tests, the build-time tools.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TM_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

find_program(TM_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TM_WINE})
endif()

# Qt for mingw (the window and its tests), built by tools/build-qt-mingw.sh into a folder outside
# the clone: -DTM_QT_MINGW_DIR=<that folder>. Its libraries are the target's; its tools (moc,
# rcc, uic) are the build machine's Qt of the same version.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TM_QT_MINGW_DIR)
if(TM_QT_MINGW_DIR)
  list(APPEND CMAKE_FIND_ROOT_PATH ${TM_QT_MINGW_DIR})
  list(APPEND CMAKE_PREFIX_PATH ${TM_QT_MINGW_DIR})
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()
