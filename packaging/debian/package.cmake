# SPDX-License-Identifier: MIT
# The Debian package (`cpack` in the build folder, or `./setup.sh package`): the self-contained
# folder under /usr/lib/tasksmanager, a link on the path in /usr/bin, and the desktop entry, icon,
# man page and documentation where Debian keeps them. Every rule here belongs to the component
# `debian`, which a plain `cmake --install` leaves out; CPack installs only that component, under
# a staging DESTDIR with the prefix /usr, so the absolute /var/lib folder lands in the package too.
find_program(TM_GZIP gzip)
if(NOT TM_GZIP)
  message(STATUS "gzip not found: no Debian package rules")
  return()
endif()

set(deb_dir ${CMAKE_BINARY_DIR}/packaging/debian)
set(deb_tool_dir lib/tasksmanager)
set(deb_doc_dir share/doc/tasksmanager)

# The package's entry starts the tool through the link on the path; the rules of the plain
# install keep their own executable path.
set(plain_install_exe ${TM_INSTALL_EXE})
set(TM_INSTALL_EXE tasksmanager)
configure_file(${CMAKE_CURRENT_LIST_DIR}/../tasksmanager.desktop.in ${deb_dir}/tasksmanager.desktop @ONLY)
set(TM_INSTALL_EXE ${plain_install_exe})

# The man page and the Debian changelog, compressed as Debian wants them: at most level, and
# without a time stamp in the gzip header so that two builds of one source give one package.
set(compressed "")
foreach(pair "tasksmanager.1;tasksmanager.1" "debian/changelog;changelog.Debian")
  list(GET pair 0 source)
  list(GET pair 1 target)
  add_custom_command(OUTPUT ${deb_dir}/${target}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/../${source} ${deb_dir}/${target}
    COMMAND ${TM_GZIP} -9nf ${deb_dir}/${target}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../${source}
    COMMENT "Compressing ${target}"
    VERBATIM)
  list(APPEND compressed ${deb_dir}/${target}.gz)
endforeach()
add_custom_target(tm_package_files ALL DEPENDS ${compressed})

set(component COMPONENT debian EXCLUDE_FROM_ALL)
install(TARGETS tasksmanager RUNTIME DESTINATION ${deb_tool_dir} ${component})
install(TARGETS tarnwick LIBRARY DESTINATION ${deb_tool_dir} ${component})
install(DIRECTORY ${TM_BIN_DIR}/data ${TM_BIN_DIR}/languages ${TM_BIN_DIR}/help
        DESTINATION ${deb_tool_dir} ${component})
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(CREATE_LINK ../${deb_tool_dir}/tasksmanager
       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/tasksmanager\" SYMBOLIC)
" ${component})
install(FILES ${deb_dir}/tasksmanager.desktop DESTINATION share/applications ${component})
install(FILES ${PROJECT_SOURCE_DIR}/src/ui/pictures/application.svg
        DESTINATION share/icons/hicolor/scalable/apps RENAME tasksmanager.svg ${component})
install(FILES ${deb_dir}/tasksmanager.1.gz DESTINATION share/man/man1 ${component})
# Bash completion of the options and the column keys, where bash-completion looks for it.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../tasksmanager.bash-completion
        DESTINATION share/bash-completion/completions RENAME tasksmanager ${component})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${deb_dir}/changelog.Debian.gz
        DESTINATION ${deb_doc_dir} ${component})
# The machine hive's folder belongs to the package: root's, readable by all, writable by root
# alone; the tool makes the database in it when an administrator first writes a machine setting.
install(DIRECTORY DESTINATION /var/lib/morvane/quorvia
        DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                              WORLD_READ WORLD_EXECUTE
        ${component})
# The headless exporter, component `exporter`: its program in the tool's folder, a link on the
# path, and its service where systemd looks for the units of packages. It reads the data/ and
# languages/ folders beside its program (the process database, the text catalogue), which the
# rules above install in component `debian`.
# The service is installed but not enabled: a network service starts when the administrator
# says so.
set(exporter_component COMPONENT exporter EXCLUDE_FROM_ALL)
install(TARGETS tasksmanager-exporter RUNTIME DESTINATION ${deb_tool_dir} ${exporter_component})
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(CREATE_LINK ../${deb_tool_dir}/tasksmanager-exporter
       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/tasksmanager-exporter\" SYMBOLIC)
" ${exporter_component})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../tasksmanager-exporter.service
        DESTINATION lib/systemd/system ${exporter_component})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tasksmanager)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Task Manager developers <maintainers@users.noreply.c-seed-d183842e.example>"
    CACHE STRING "Maintainer of the Debian package: a name and an address in <>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop process manager with risk ratings")
# The extended description: lines of at most 80 characters, as Debian wants them.
set(CPACK_PACKAGE_DESCRIPTION "\
Lists every running process with its risk rating, processor and memory use,
maker and start time; rates processes from a shipped process database and
from the user's own opinion; ends processes and changes their priority;
blocks executable names; keeps comments per executable; shows version
information and loaded modules; and carries the system commands of a task
manager (run, restart, shut down).")
set(CPACK_COMPONENTS_ALL debian exporter)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_NAME tasksmanager)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from the binaries themselves; xdg-open is what the tool opens help pages,
# the home page and web lookups with, and it does without it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# `make package_source` packs the sources alone, without build folders or the repository.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git(/|$)" "/build[^/]*/" "/\\.cache/")
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
