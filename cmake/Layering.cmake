# SPDX-License-Identifier: MIT
# The layering of the source tree, enforced on the link graph at configure time (the includes are
# checked by CheckIncludeLayers.cmake):
#
# | targets                            | may not reach                                            |
# |------------------------------------|----------------------------------------------------------|
# | the core (tm_base, tm_sampling,    | Qt, SQLite, xcb, inih, a backend, the window             |
# | tm_knowledge, tm_headless)         |                                                          |
# | tm_base                            | tm_sampling, tm_knowledge, tm_headless                   |
# | tm_sampling                        | tm_knowledge, tm_headless                                |
# | tm_knowledge                       | tm_sampling, tm_headless                                 |
# | every backend (the targets of the  | QtWidgets, QtGui, the window, the core above tm_base     |
# | folders of src/platform)           |                                                          |
# | tm_platform_posix                  | the backends that build on it, or any other              |
#
# A broken rule stops the configure step.
function(tm_collect_links target out)
  set(seen ${${out}})
  get_target_property(links ${target} LINK_LIBRARIES)
  get_target_property(ilinks ${target} INTERFACE_LINK_LIBRARIES)
  foreach(lib IN LISTS links ilinks)
    if(NOT lib OR lib MATCHES "NOTFOUND$" OR lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    if(TARGET ${lib})
      get_target_property(aliased ${lib} ALIASED_TARGET)
      if(aliased)
        list(APPEND seen ${aliased})
      endif()
      get_target_property(type ${lib} TYPE)
      if(NOT type STREQUAL "INTERFACE_LIBRARY" OR lib MATCHES "^tm_")
        tm_collect_links(${lib} seen)
      endif()
    endif()
  endforeach()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# tm_forbid_links(<why> <regex> <targets>...): stops the configure step when one of the targets
# reaches, directly or through others, a library whose name matches the regex.
function(tm_forbid_links why regex)
  foreach(target IN LISTS ARGN)
    set(all "")
    tm_collect_links(${target} all)
    foreach(lib IN LISTS all)
      if(lib MATCHES "${regex}")
        message(FATAL_ERROR "Layering: ${target} links ${lib}; ${why}")
      endif()
    endforeach()
  endforeach()
endfunction()

# The core: portable C++ over the contracts, zlib and the standard library.
function(tm_check_layering)
  tm_forbid_links("the core may use only the platform contracts, zlib and the standard library"
                  "^Qt[0-9]*::|SQLite|xcb|^tm_platform_[a-z0-9_]+$|^tm_backend|^tm_ui$|inih"
                  ${ARGN})
endfunction()

# The order inside the core: tm_base at the bottom, tm_sampling and tm_knowledge beside each
# other on it.
function(tm_check_core_order)
  tm_forbid_links("tm_base is the lowest layer of the core" "^tm_(sampling|knowledge|monitor|headless)$"
                  tm_base)
  tm_forbid_links("tm_sampling uses tm_base and the contracts, not tm_knowledge"
                  "^tm_(knowledge|monitor|headless)$" tm_sampling)
  tm_forbid_links("tm_knowledge uses tm_base and the contracts, not tm_sampling"
                  "^tm_(sampling|monitor|headless)$" tm_knowledge)
endfunction()

# The backends: no window, nothing of the core but tm_base; the POSIX services use no backend.
function(tm_check_backends)
  tm_forbid_links("a backend may use tm_base and its system's libraries, never the window"
                  "^Qt[0-9]*::(Widgets|Gui)$|^tm_(ui|sampling|knowledge|monitor|headless)$|^tarnwick$"
                  ${ARGN})
  foreach(posix tm_platform_posix tm_platform_posix_core)
    if(posix IN_LIST ARGN)
      tm_forbid_links("the POSIX services are shared by the POSIX backends and use none of them"
                      "^tm_platform_(linux|windows|fake)[a-z0-9_]*$|^tm_backend" ${posix})
    endif()
  endforeach()
endfunction()

# The faces without a desktop (the headless exporter's executable and the libraries it is made
# of): no Qt, no X, nothing of the window.
function(tm_check_headless)
  tm_forbid_links("a face without a desktop links neither Qt nor X nor the window"
                  "^Qt[0-9]*::|xcb|^tm_ui$|^tarnwick$|^tm_platform_posix$|^tm_platform_linux$|^tm_backend_linux$"
                  ${ARGN})
endfunction()

# The libraries that the folders below `dir` make (the backends, for src/platform).
function(tm_libraries_below dir out)
  set(found "")
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    get_property(targets DIRECTORY ${subdir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "_LIBRARY$")
        list(APPEND found ${target})
      endif()
    endforeach()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
