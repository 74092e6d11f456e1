# SPDX-License-Identifier: MIT
# 32-bit Windows with Debian's mingw-w64 (packages mingw-w64 and libz-mingw-w64-dev):
#   cmake -S . -B build-mingw32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-i686.cmake \
#         -DTM_PLATFORM=windows -DTM_BUILD_UI=OFF
# This build is compiled only: there is no 32-bit Wine here, so no emulator is set, and the build
# runs none of its programs (TM_COMPILE_ONLY, on by default without an emulator). Qt for mingw is
# built for 64-bit only, so the window is not part of it.
# The -posix compilers: GCC 12's win32 thread model has no std::mutex or std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TM_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TM_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TM_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TM_MINGW_TRIPLET}-windres)

# Headers and libraries of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TM_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Linked -static like the 64-bit build, so that its programs would run without the compiler's
# DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# libz.a rather than the import library of zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
