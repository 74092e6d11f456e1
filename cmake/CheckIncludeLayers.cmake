# SPDX-License-Identifier: MIT
# The layering of the source tree, checked on its include lines (the link graph is checked by
# Layering.cmake). Run as a script on a tree:
#   cmake -DROOT=<tree> [-DWINDOW_HEADER_DIRS=<dir>|<dir>...] -P CheckIncludeLayers.cmake
# WINDOW_HEADER_DIRS ("|"-separated) are Qt's QtGui and QtWidgets include folders: a class header
# found there ("<QIcon>") counts as a window header; without them a short list of the usual ones
# does.
#
# | rule         | files                                            | may not include                  |
# |--------------|--------------------------------------------------|----------------------------------|
# | core         | src/base, src/sampling, src/knowledge,           | Qt, an OS header, a backend's or |
# |              | src/monitor, src/headless, the contracts         | the window's header              |
# |              | src/platform/*.h                                 |                                  |
# | contracts    | src/platform/*.h                                 | a header of the core             |
# | base         | src/base                                         | src/sampling, src/knowledge,     |
# |              |                                                  | src/monitor, src/headless        |
# | sampling     | src/sampling                                     | src/knowledge, src/monitor,      |
# |              |                                                  | src/headless                     |
# | knowledge    | src/knowledge                                    | src/sampling, src/monitor,       |
# |              |                                                  | src/headless                     |
# | monitor      | src/monitor                                      | src/headless                     |
# | window       | src/ui, src/tarnwick, src/main.cpp               | an OS header, a backend's header |
# | backend      | each folder src/platform/<P>                     | a window header (QtWidgets,      |
# |              |                                                  | QtGui, src/ui), another backend's|
# |              |                                                  | header (a POSIX kernel's backend |
# |              |                                                  | may include src/platform/posix)  |
# A broken rule fails the script with one line per include: "<file>: <include line>" under the
# rule's message.
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "CheckIncludeLayers.cmake: give the tree to check as -DROOT=<folder>")
endif()

# The backends whose kernel is POSIX: they build on the shared services of src/platform/posix.
set(posix_kernels linux)

# Operating-system and system-library headers: the C and POSIX headers that the C++ library has
# no <c...> form of, the kernels' own, Win32's, X11/xcb, SQLite, inih, D-Bus.
set(os_headers
  "unistd\\.h|sys/|linux/|asm/|mach/|mach-o/|netinet/|arpa/|net/|fcntl\\.h|dirent\\.h|dlfcn\\.h"
  "|signal\\.h|pthread\\.h|pwd\\.h|grp\\.h|sched\\.h|spawn\\.h|poll\\.h|langinfo\\.h|termios\\.h"
  "|syslog\\.h|libproc\\.h|kvm\\.h|windows\\.h|win[a-z0-9_]*\\.h|shellapi\\.h|shlobj\\.h|shlwapi\\.h"
  "|psapi\\.h|tlhelp32\\.h|commctrl\\.h|objbase\\.h|xcb/|X11/|sqlite3\\.h|ini\\.h|dbus/")
string(JOIN "" os_headers ${os_headers})
set(backend_headers "platform/[a-z0-9_]+/")
set(core_headers "base/|sampling/|knowledge/|monitor/|headless/")
set(window_headers "QtWidgets[/>]|QtGui[/>]|ui/")
# Window class headers named without their module, when Qt's folders are not given.
set(window_classes
  QAction QApplication QBrush QClipboard QColor QCursor QDesktopServices QDialog QFont QGuiApplication
  QIcon QImage QLabel QMainWindow QMenu QMessageBox QPainter QPalette QPen QPixmap QScreen QStyle
  QWidget QWindow)

set(violations "")

# Records every include line of `files` that matches `pattern` (after "<" or "\"") under
# `message`.
function(tm_forbid message pattern)
  set(found "")
  foreach(file IN LISTS ARGN)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(line MATCHES "[<\"](${pattern})")
        file(RELATIVE_PATH shown ${ROOT} ${file})
        list(APPEND found "  ${shown}: ${line}")
      endif()
    endforeach()
  endforeach()
  if(found)
    list(JOIN found "\n" text)
    set(violations "${violations}${message}:\n${text}\n" PARENT_SCOPE)
  endif()
endfunction()

# Records every include of a window class header ("<QIcon>") in `files` under `message`.
function(tm_forbid_window_classes message)
  string(REPLACE "|" ";" dirs "${WINDOW_HEADER_DIRS}")
  set(found "")
  foreach(file IN LISTS ARGN)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*<Q[A-Za-z0-9]+>")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "<(Q[A-Za-z0-9]+)>" _ "${line}")
      set(name ${CMAKE_MATCH_1})
      set(window FALSE)
      if(name IN_LIST window_classes)
        set(window TRUE)
      endif()
      foreach(dir IN LISTS dirs)
        if(EXISTS ${dir}/${name})
          set(window TRUE)
        endif()
      endforeach()
      if(window)
        file(RELATIVE_PATH shown ${ROOT} ${file})
        list(APPEND found "  ${shown}: ${line}")
      endif()
    endforeach()
  endforeach()
  if(found)
    list(JOIN found "\n" text)
    set(violations "${violations}${message}:\n${text}\n" PARENT_SCOPE)
  endif()
endfunction()

macro(tm_sources out)
  set(${out} "")
  foreach(folder ${ARGN})
    file(GLOB_RECURSE found ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
    list(APPEND ${out} ${found})
  endforeach()
endmacro()

tm_sources(base src/base)
tm_sources(sampling src/sampling)
tm_sources(knowledge src/knowledge)
tm_sources(monitor src/monitor)
tm_sources(headless src/headless)
file(GLOB contracts ${ROOT}/src/platform/*.h)
tm_sources(window src/ui src/tarnwick)
if(EXISTS ${ROOT}/src/main.cpp)
  list(APPEND window ${ROOT}/src/main.cpp)
endif()
set(core ${base} ${sampling} ${knowledge} ${monitor} ${headless} ${contracts})

tm_forbid("the core or a contract includes a Qt, OS, backend or window header"
          "Q[A-Za-z]+|qt[a-z]*/|${os_headers}|${backend_headers}|ui/|tarnwick/" ${core})
tm_forbid("a contract includes a header of the core above it" "${core_headers}" ${contracts})
tm_forbid("src/base includes a header of a core layer above it" "sampling/|knowledge/|monitor/|headless/"
          ${base})
tm_forbid("src/sampling includes a header of src/knowledge, src/monitor or src/headless: it uses only src/base and the contracts"
          "knowledge/|monitor/|headless/" ${sampling})
tm_forbid("src/knowledge includes a header of src/sampling, src/monitor or src/headless: it uses only src/base and the contracts"
          "sampling/|monitor/|headless/" ${knowledge})
tm_forbid("src/monitor includes a header of src/headless, the face above it" "headless/" ${monitor})
tm_forbid("the window includes an OS or backend header: it uses Qt and the contracts only"
          "${os_headers}|${backend_headers}" ${window})

file(GLOB platform_entries LIST_DIRECTORIES true ${ROOT}/src/platform/*)
foreach(folder IN LISTS platform_entries)
  if(NOT IS_DIRECTORY ${folder})
    continue()
  endif()
  get_filename_component(name ${folder} NAME)
  tm_sources(backend src/platform/${name})
  tm_forbid("the ${name} backend includes a window header (QtWidgets, QtGui, src/ui)"
            "${window_headers}" ${backend})
  tm_forbid_window_classes("the ${name} backend includes a window header (QtWidgets, QtGui, src/ui)"
                           ${backend})
  set(own "${name}")
  if(name IN_LIST posix_kernels)
    set(own "${name}|posix")
  endif()
  set(others "")
  foreach(other IN LISTS platform_entries)
    get_filename_component(other_name ${other} NAME)
    if(IS_DIRECTORY ${other} AND NOT other_name MATCHES "^(${own})$")
      list(APPEND others ${other_name})
    endif()
  endforeach()
  if(others)
    list(JOIN others "|" others)
    tm_forbid("the ${name} backend includes another backend's header" "platform/(${others})/"
              ${backend})
  endif()
endforeach()

if(violations)
  message(FATAL_ERROR "Layering of the includes:\n${violations}")
endif()
list(LENGTH core core_count)
list(LENGTH window window_count)
message(STATUS "Layering of the includes: clean (${core_count} core and contract files, "
               "${window_count} window files, the backends of src/platform)")
