# SPDX-License-Identifier: MIT
# Shows that each rule of cmake/CheckIncludeLayers.cmake fires: for every case below it writes a
# small tree of its own under WORK with one include that breaks one rule, runs the check on it and
# expects a failure that names the rule, the file and the line; a tree of allowed includes must
# pass.
#   cmake -DCHECK=<CheckIncludeLayers.cmake> -DWORK=<folder in the build tree>
#         [-DWINDOW_HEADER_DIRS=<dir>|<dir>...] -P include_rules_probe.cmake
cmake_minimum_required(VERSION 3.25)
foreach(variable CHECK WORK)
  if(NOT ${variable})
    message(FATAL_ERROR "include_rules_probe.cmake: give -D${variable}=...")
  endif()
endforeach()

set(core "the core or a contract includes a Qt, OS, backend or window header")
set(window "the window includes an OS or backend header")
# file | include line | the rule's message
set(cases
  "src/base/probe.cpp|#include <QString>|${core}"
  "src/sampling/probe.cpp|#include <unistd.h>|${core}"
  "src/knowledge/probe.h|#include \"platform/linux/linux_proc_parser.h\"|${core}"
  "src/headless/probe.cpp|#include \"ui/main_window.h\"|${core}"
  "src/platform/probe.h|#include <windows.h>|${core}"
  "src/platform/probe.h|#include \"base/text_utils.h\"|a contract includes a header of the core above it"
  "src/base/probe.cpp|#include \"sampling/snapshot.h\"|src/base includes a header of a core layer above it"
  "src/sampling/probe.cpp|#include \"knowledge/name_lists.h\"|src/sampling includes a header of src/knowledge"
  "src/knowledge/probe.cpp|#include \"sampling/proc_data.h\"|src/knowledge includes a header of src/sampling"
  "src/sampling/probe.cpp|#include \"monitor/monitor.h\"|src/sampling includes a header of src/knowledge, src/monitor"
  "src/monitor/probe.cpp|#include <QObject>|${core}"
  "src/monitor/probe.cpp|#include \"headless/headless_passes.h\"|src/monitor includes a header of src/headless"
  "src/ui/probe.cpp|#include <unistd.h>|${window}"
  "src/ui/probe.cpp|#include <sys/stat.h>|${window}"
  "src/ui/probe.h|#include <windows.h>|${window}"
  "src/ui/probe.cpp|#include <linux/magic.h>|${window}"
  "src/ui/probe.cpp|#include <xcb/xcb.h>|${window}"
  "src/ui/probe.cpp|#include <sqlite3.h>|${window}"
  "src/ui/probe.cpp|#include <dlfcn.h>|${window}"
  "src/ui/probe.cpp|#include \"platform/fake/fake_registry.h\"|${window}"
  "src/main.cpp|#include <signal.h>|${window}"
  "src/platform/linux/probe.cpp|#include <QWidget>|the linux backend includes a window header"
  "src/platform/posix/probe.cpp|#include <QtGui/QIcon>|the posix backend includes a window header"
  "src/platform/fake/probe.h|#include <QtWidgets>|the fake backend includes a window header"
  "src/platform/windows/probe.cpp|#include \"ui/main_window.h\"|the windows backend includes a window header"
  "src/platform/posix/probe.cpp|#include \"platform/linux/linux_proc_parser.h\"|the posix backend includes another backend's header"
  "src/platform/windows/probe.cpp|#include \"platform/posix/md5.h\"|the windows backend includes another backend's header"
  "src/platform/linux/probe.cpp|#include \"platform/fake/fake_clock.h\"|the linux backend includes another backend's header"
)
# With Qt's folders, any class header of QtGui or QtWidgets counts, not only the usual ones.
if(WINDOW_HEADER_DIRS)
  list(APPEND cases
    "src/platform/posix/probe.cpp|#include <QKeySequence>|the posix backend includes a window header")
endif()

# Includes that every rule allows, one or more per folder.
set(allowed
  "src/base/ok.cpp|#include \"platform/registry.h\""
  "src/base/ok.cpp|#include <string>"
  "src/sampling/ok.cpp|#include \"base/text_utils.h\""
  "src/sampling/ok.cpp|#include \"platform/process_source.h\""
  "src/knowledge/ok.cpp|#include \"base/text_utils.h\""
  "src/knowledge/ok.cpp|#include <zlib.h>"
  "src/headless/ok.cpp|#include \"sampling/snapshot.h\""
  "src/headless/ok.cpp|#include \"knowledge/name_lists.h\""
  "src/headless/ok.cpp|#include \"monitor/monitor.h\""
  "src/monitor/ok.cpp|#include \"sampling/process_list.h\""
  "src/monitor/ok.cpp|#include \"knowledge/process_database.h\""
  "src/platform/ok.h|#include \"platform/path_syntax.h\""
  "src/ui/ok.cpp|#include <QWidget>"
  "src/ui/ok.cpp|#include <QtWidgets/QDialog>"
  "src/ui/ok.cpp|#include \"platform/backend.h\""
  "src/ui/ok.cpp|#include \"sampling/process_list.h\""
  "src/main.cpp|#include \"ui/program.h\""
  "src/platform/linux/ok.cpp|#include \"platform/posix/md5.h\""
  "src/platform/linux/ok.cpp|#include \"platform/linux/linux_proc_parser.h\""
  "src/platform/linux/ok.cpp|#include <QMimeDatabase>"
  "src/platform/linux/ok.cpp|#include <sys/stat.h>"
  "src/platform/posix/ok.cpp|#include <QDBusConnection>"
  "src/platform/posix/ok.cpp|#include <xcb/xcb.h>"
  "src/platform/posix/ok.cpp|#include \"tarnwick/tarnwick.h\""
  "src/platform/windows/ok.cpp|#include <windows.h>"
  "src/platform/windows/ok.cpp|#include \"platform/windows/wide_text.h\""
  "src/platform/fake/ok.cpp|#include \"platform/windows_critical_names.h\""
  "src/platform/fake/ok.cpp|#include \"base/text_utils.h\""
)

# A tree with the four backend folders, holding `entries` ("file|line" each).
function(make_tree root)
  file(REMOVE_RECURSE ${root})
  foreach(backend linux posix windows fake)
    file(MAKE_DIRECTORY ${root}/src/platform/${backend})
  endforeach()
  foreach(entry IN LISTS ARGN)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 file)
    list(GET parts 1 line)
    file(APPEND ${root}/${file} "${line}\n")
  endforeach()
endfunction()

function(run_check root out_result out_output)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DROOT=${root} "-DWINDOW_HEADER_DIRS=${WINDOW_HEADER_DIRS}" -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

set(failures "")
set(index 0)
foreach(case IN LISTS cases)
  math(EXPR index "${index} + 1")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 file)
  list(GET parts 1 line)
  list(GET parts 2 expected)
  set(root ${WORK}/case-${index})
  make_tree(${root} "${file}|${line}")
  run_check(${root} result output)
  string(FIND "${output}" "${expected}" at_message)
  string(FIND "${output}" "${file}: ${line}" at_line)
  if(result EQUAL 0 OR at_message EQUAL -1 OR at_line EQUAL -1)
    list(APPEND failures "case ${index} (${file}: ${line}): expected a failure saying\n"
                         "    \"${expected}\" and naming the line, got (exit ${result}):\n${output}")
  endif()
endforeach()

make_tree(${WORK}/allowed ${allowed})
run_check(${WORK}/allowed result output)
if(NOT result EQUAL 0)
  list(APPEND failures "the tree of allowed includes failed the check:\n${output}")
endif()

if(failures)
  list(JOIN failures "" text)
  message(FATAL_ERROR "${text}")
endif()
list(LENGTH cases count)
message(STATUS "include rules: ${count} broken trees failed as expected, the allowed one passed")
