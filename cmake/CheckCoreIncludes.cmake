# SPDX-License-Identifier: MIT
# Fails when a core source or a platform contract includes Qt or an operating-system header.
file(GLOB_RECURSE files
  ${ROOT}/src/base/*.h ${ROOT}/src/base/*.cpp
  ${ROOT}/src/sampling/*.h ${ROOT}/src/sampling/*.cpp
  ${ROOT}/src/knowledge/*.h ${ROOT}/src/knowledge/*.cpp
  ${ROOT}/src/monitor/*.h ${ROOT}/src/monitor/*.cpp
  ${ROOT}/src/headless/*.h ${ROOT}/src/headless/*.cpp)
# The contracts only: the backends below them may include what they need.
file(GLOB contracts ${ROOT}/src/platform/*.h)
list(APPEND files ${contracts})
set(bad "")
foreach(f IN LISTS files)
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "[<\"](Q[A-Za-z]+|qt[a-z]*/|windows\\.h|unistd\\.h|sys/|linux/|xcb/|sqlite3\\.h|dlfcn\\.h|fcntl\\.h|dirent\\.h|signal\\.h|pthread\\.h|ini\\.h|platform/(linux|windows|fake)/)")
      list(APPEND bad "${f}: ${line}")
    endif()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n" text)
  message(FATAL_ERROR "core or contract includes a Qt, OS or backend header:\n${text}")
endif()
list(LENGTH files checked)
message(STATUS "core includes: clean (${checked} files checked)")
