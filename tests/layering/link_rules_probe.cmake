# SPDX-License-Identifier: MIT
# Shows that each rule of cmake/Layering.cmake fires: for every case below it configures a small
# project under WORK whose libraries are linked as the tool's are, with one link that breaks one
# rule, and expects the configure step to stop with the rule's message; the project without a
# wrong link must configure.
#   cmake -DLAYERING=<Layering.cmake> -DWORK=<folder in the build tree> [-DGENERATOR=<name>]
#         -P link_rules_probe.cmake
cmake_minimum_required(VERSION 3.25)
foreach(variable LAYERING WORK)
  if(NOT ${variable})
    message(FATAL_ERROR "link_rules_probe.cmake: give -D${variable}=...")
  endif()
endforeach()

set(core "the core may use only the platform contracts")
set(backend "a backend may use tm_base and its system's libraries, never the window")
# case | the wrong link: target | library | what the failure says besides "<target> links <library>"
set(cases
  "core-qt|tm_sampling|Qt6::Core|${core}"
  "core-sqlite|tm_headless|SQLite::SQLite3|${core}"
  "core-backend|tm_knowledge|tm_platform_linux|${core}"
  "core-window|tm_base|tm_ui|${core}"
  "base-above|tm_base|tm_headless|tm_base is the lowest layer of the core"
  "sampling-knowledge|tm_sampling|tm_knowledge|tm_sampling uses tm_base and the contracts, not tm_knowledge"
  "knowledge-sampling|tm_knowledge|tm_sampling|tm_knowledge uses tm_base and the contracts, not tm_sampling"
  "backend-widgets|tm_platform_linux|Qt6::Widgets|${backend}"
  "backend-gui|tm_platform_posix|Qt6::Gui|${backend}"
  "backend-window|tm_backend_linux|tm_ui|${backend}"
  "backend-core|tm_platform_fake|tm_sampling|${backend}"
  "posix-linux|tm_platform_posix|tm_platform_linux|the POSIX services are shared by the POSIX backends"
  "headless-qt|tm_platform_linux_core|Qt6::Core|a face without a desktop links neither Qt nor X"
  "headless-desktop|tm_backend_linux_headless|tm_platform_posix|a face without a desktop links neither Qt nor X"
  "headless-window|tm_exporter|tm_ui|a face without a desktop links neither Qt nor X"
)

# The probe's project: the tool's libraries as INTERFACE libraries, the backends in folders below
# platform/ as in src/platform, and one more link from WRONG_TARGET to WRONG_LIBRARY.
set(project ${WORK}/project)
file(REMOVE_RECURSE ${WORK})
file(WRITE ${project}/CMakeLists.txt [=[
cmake_minimum_required(VERSION 3.25)
project(LinkRulesProbe NONE)
include(${LAYERING})
foreach(imported Qt6::Core Qt6::Gui Qt6::Widgets SQLite::SQLite3)
  add_library(${imported} INTERFACE IMPORTED)
endforeach()
add_library(tm_platform INTERFACE)
add_library(tm_base INTERFACE)
target_link_libraries(tm_base INTERFACE tm_platform)
add_library(tm_sampling INTERFACE)
target_link_libraries(tm_sampling INTERFACE tm_base)
add_library(tm_knowledge INTERFACE)
target_link_libraries(tm_knowledge INTERFACE tm_base)
add_library(tm_headless INTERFACE)
target_link_libraries(tm_headless INTERFACE tm_sampling tm_knowledge)
add_subdirectory(platform)
add_library(tm_ui INTERFACE)
target_link_libraries(tm_ui INTERFACE tm_headless Qt6::Widgets)
add_library(tm_exporter INTERFACE)
target_link_libraries(tm_exporter INTERFACE tm_headless)
if(WRONG_TARGET)
  target_link_libraries(${WRONG_TARGET} INTERFACE ${WRONG_LIBRARY})
endif()
tm_check_layering(tm_base tm_sampling tm_knowledge tm_headless)
tm_check_core_order()
tm_libraries_below(${CMAKE_CURRENT_SOURCE_DIR}/platform backends)
tm_check_backends(${backends})
tm_check_headless(tm_exporter tm_platform_linux_core tm_backend_linux_headless)
]=])
file(WRITE ${project}/platform/CMakeLists.txt "add_subdirectory(fake)\nadd_subdirectory(posix)\nadd_subdirectory(linux)\n")
file(WRITE ${project}/platform/fake/CMakeLists.txt [=[
add_library(tm_platform_fake INTERFACE)
target_link_libraries(tm_platform_fake INTERFACE tm_platform tm_base)
]=])
file(WRITE ${project}/platform/posix/CMakeLists.txt [=[
add_library(tm_platform_posix_core INTERFACE)
target_link_libraries(tm_platform_posix_core INTERFACE tm_platform SQLite::SQLite3)
add_library(tm_platform_posix INTERFACE)
target_link_libraries(tm_platform_posix INTERFACE tm_platform tm_platform_posix_core Qt6::Core)
]=])
file(WRITE ${project}/platform/linux/CMakeLists.txt [=[
add_library(tm_platform_linux_core INTERFACE)
target_link_libraries(tm_platform_linux_core INTERFACE tm_platform tm_platform_posix_core)
add_library(tm_platform_linux INTERFACE)
target_link_libraries(tm_platform_linux INTERFACE tm_platform_linux_core tm_platform_posix Qt6::Core)
add_library(tm_backend_linux_headless INTERFACE)
target_link_libraries(tm_backend_linux_headless INTERFACE tm_platform_linux_core)
add_library(tm_backend_linux INTERFACE)
target_link_libraries(tm_backend_linux INTERFACE tm_backend_linux_headless tm_platform_linux)
]=])

set(generator "")
if(GENERATOR)
  set(generator -G ${GENERATOR})
endif()

function(configure name target library out_result out_output)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${project} -B ${WORK}/build-${name} ${generator}
            -DLAYERING=${LAYERING} -DWRONG_TARGET=${target} -DWRONG_LIBRARY=${library}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

set(failures "")
configure(none "" "" result output)
if(NOT result EQUAL 0)
  list(APPEND failures "the project without a wrong link did not configure:\n${output}\n")
endif()
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 target)
  list(GET parts 2 library)
  list(GET parts 3 expected)
  configure(${name} ${target} ${library} result output)
  # The message is wrapped to the terminal's width: compare it with its blanks joined.
  string(REGEX REPLACE "[ \t\r\n]+" " " flat "${output}")
  string(FIND "${flat}" "Layering: ${target} links ${library}" at_link)
  string(FIND "${flat}" "${expected}" at_why)
  if(result EQUAL 0 OR at_link EQUAL -1 OR at_why EQUAL -1)
    list(APPEND failures "case ${name} (${target} links ${library}): expected the configure "
                         "step to stop with \"${expected}\", got (exit ${result}):\n${output}\n")
  endif()
endforeach()

if(failures)
  list(JOIN failures "" text)
  message(FATAL_ERROR "${text}")
endif()
list(LENGTH cases count)
message(STATUS "link rules: ${count} wrong links stopped the configure step as expected, "
               "the project without one configured")
