# SPDX-License-Identifier: MIT
# What both Windows toolchains share; the including file sets CMAKE_SYSTEM_PROCESSOR and
# TM_MINGW_TRIPLET first. The -posix compilers: GCC 12's win32 thread model has no std::mutex or
# std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${TM_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TM_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TM_MINGW_TRIPLET}-windres)

# Headers and libraries of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TM_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Executables are linked -static, so that they run without the compiler's DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# libz.a rather than the import library of zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
