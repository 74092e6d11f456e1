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

# The icon rendered to PNG at the sizes of the hicolor theme (rsvg-convert, package librsvg2-bin).
find_program(TM_RSVG_CONVERT rsvg-convert)
if(NOT TM_RSVG_CONVERT)
  message(STATUS "rsvg-convert not found (package librsvg2-bin): no Debian package rules")
  return()
endif()
set(TM_PNG_ICON_SIZES 16 24 32 48 64 128 256)
set(png_icons "")
foreach(size ${TM_PNG_ICON_SIZES})
  add_custom_command(OUTPUT ${deb_dir}/icons/${size}/tasksmanager.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${deb_dir}/icons/${size}
    COMMAND ${TM_RSVG_CONVERT} -w ${size} -h ${size}
            -o ${deb_dir}/icons/${size}/tasksmanager.png ${PROJECT_SOURCE_DIR}/src/ui/pictures/application.svg
    DEPENDS ${PROJECT_SOURCE_DIR}/src/ui/pictures/application.svg
    COMMENT "Rendering the icon at ${size} pixels"
    VERBATIM)
  list(APPEND png_icons ${deb_dir}/icons/${size}/tasksmanager.png)
endforeach()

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
add_custom_target(tm_package_files ALL DEPENDS ${compressed} ${png_icons})

set(component COMPONENT debian EXCLUDE_FROM_ALL)
install(TARGETS tasksmanager RUNTIME DESTINATION ${deb_tool_dir} ${component})
install(TARGETS tarnwick LIBRARY DESTINATION ${deb_tool_dir} ${component})
install(DIRECTORY ${TM_BIN_DIR}/data ${TM_BIN_DIR}/languages DESTINATION ${deb_tool_dir} ${component})
# The help pages are documentation: they live with the package's documents, and the tool finds
# them through a link in its folder.
install(DIRECTORY ${TM_BIN_DIR}/help/ DESTINATION ${deb_doc_dir}/html ${component})
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(CREATE_LINK ../${deb_tool_dir}/tasksmanager
       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/tasksmanager\" SYMBOLIC)
  file(CREATE_LINK ../../${deb_doc_dir}/html
       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${deb_tool_dir}/help\" SYMBOLIC)
" ${component})
install(FILES ${deb_dir}/tasksmanager.desktop DESTINATION share/applications ${component})
install(FILES ${PROJECT_SOURCE_DIR}/src/ui/pictures/application.svg
        DESTINATION share/icons/hicolor/scalable/apps RENAME tasksmanager.svg ${component})
# PNG renderings of the icon beside it, for menus and docks that draw no SVG.
foreach(size ${TM_PNG_ICON_SIZES})
  install(FILES ${deb_dir}/icons/${size}/tasksmanager.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps ${component})
endforeach()
install(FILES ${deb_dir}/tasksmanager.1.gz DESTINATION share/man/man1 ${component})
# Bash completion of the options and the column keys, where bash-completion looks for it.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../tasksmanager.bash-completion
        DESTINATION share/bash-completion/completions RENAME tasksmanager ${component})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${deb_dir}/changelog.Debian.gz
        DESTINATION ${deb_doc_dir} ${component})
# The help pages, registered with doc-base so that documentation browsers list them.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/doc-base DESTINATION share/doc-base RENAME tasksmanager-help
        ${component})
# lintian's tags that the package's design explains (the reasons stand in the file).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian/tasksmanager DESTINATION share/lintian/overrides
        ${component})
# The machine hive's folder belongs to the package: root's, readable by all, writable by root
# alone; the tool makes the database in it when an administrator first writes a machine setting.
install(DIRECTORY DESTINATION /var/lib/morvane/quorvia
        DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                              WORLD_READ WORLD_EXECUTE
        ${component})
# The exporter's package: the Prometheus exporter without the window (no Qt, no X), its unit,
# its defaults file, its man page, and the Grafana dashboard and alerting rules as examples.
# Every rule belongs to the component `debianexporter`.
set(exporter_component COMPONENT debianexporter EXCLUDE_FROM_ALL)
set(exporter_tool_dir lib/tasksmanager-exporter)
set(exporter_doc_dir share/doc/tasksmanager-exporter)
if(TARGET tasksmanager-exporter)
  foreach(pair "tasksmanager-exporter.1;tasksmanager-exporter.1" "debian/changelog;exporter/changelog.Debian")
    list(GET pair 0 source)
    list(GET pair 1 target)
    add_custom_command(OUTPUT ${deb_dir}/${target}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${deb_dir}/exporter
      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/../${source} ${deb_dir}/${target}
      COMMAND ${TM_GZIP} -9nf ${deb_dir}/${target}
      DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../${source}
      COMMENT "Compressing ${target}"
      VERBATIM)
    list(APPEND exporter_compressed ${deb_dir}/${target}.gz)
  endforeach()
  add_custom_target(tm_exporter_package_files ALL DEPENDS ${exporter_compressed})

  install(TARGETS tasksmanager-exporter RUNTIME DESTINATION ${exporter_tool_dir} ${exporter_component})
  # The ratings come from the shipped process database beside the executable.
  install(FILES ${TM_BIN_DIR}/data/process.dat DESTINATION ${exporter_tool_dir}/data ${exporter_component})
  install(FILES ${TM_BIN_DIR}/languages/english.lng DESTINATION ${exporter_tool_dir}/languages
          ${exporter_component})
  install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(CREATE_LINK ../${exporter_tool_dir}/tasksmanager-exporter
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/tasksmanager-exporter\" SYMBOLIC)
  " ${exporter_component})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/../tasksmanager-exporter.service DESTINATION lib/systemd/system
          ${exporter_component})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/exporter/default RENAME tasksmanager-exporter
          DESTINATION /etc/default ${exporter_component})
  install(FILES ${deb_dir}/tasksmanager-exporter.1.gz DESTINATION share/man/man1 ${exporter_component})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${deb_dir}/exporter/changelog.Debian.gz
          DESTINATION ${exporter_doc_dir} ${exporter_component})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/../grafana/tasksmanager-dashboard.json
                ${CMAKE_CURRENT_LIST_DIR}/../prometheus/tasksmanager-alerts.yml
          DESTINATION ${exporter_doc_dir}/examples ${exporter_component})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian/tasksmanager-exporter
          DESTINATION share/lintian/overrides ${exporter_component})
  set(TM_DEB_COMPONENTS debian debianexporter)
else()
  set(TM_DEB_COMPONENTS debian)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tasksmanager)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(TM_PACKAGE_MAINTAINER "Morvane Quorvia developers <packages@morvane.com>"
    CACHE STRING "Maintainer of the Debian packages: a name and an address in <>")
set(CPACK_PACKAGE_CONTACT ${TM_PACKAGE_MAINTAINER})
set(TM_PACKAGE_HOMEPAGE "https://www.morvane.com/" CACHE STRING "Home page named by the Debian packages")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TM_PACKAGE_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SOURCE tasksmanager)
# The descriptions: the synopsis, then lines of at most 80 characters, as Debian wants them
# (CPack indents them; no summary of its own is set, so it prepends none).
set(CPACK_DEBIAN_DEBIAN_DESCRIPTION "desktop process manager with risk ratings
Lists every running process with its risk rating, processor and memory use,
maker and start time; rates processes from a shipped process database and
from the user's own opinion; ends processes and changes their priority;
blocks executable names; keeps comments per executable; shows version
information and loaded modules; and carries the system commands of a task
manager (run, restart, shut down).")
set(CPACK_DEBIAN_DEBIANEXPORTER_DESCRIPTION "Prometheus exporter of process readings and risk ratings
Serves the task manager's readings of the machine's processes for
Prometheus: processes, processor time, resident memory, threads and I/O per
program, the program's risk rating from the shipped process database, the
findings of the integrity check (a program deleted while it runs, in an
unusual place, an impostor of a protected program, or changed against its
package), and the processes of blocked names it ended. It needs neither a
display nor Qt. A Grafana dashboard and Prometheus alerting rules come as
examples.")
set(CPACK_COMPONENTS_ALL ${TM_DEB_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_DEBIAN_PACKAGE_NAME tasksmanager)
set(CPACK_DEBIAN_DEBIANEXPORTER_PACKAGE_NAME tasksmanager-exporter)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_DEBIANEXPORTER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from the binaries themselves; xdg-open is what the tool opens help pages,
# the home page and web lookups with, and it does without it. The exporter's maintainer scripts
# enable and start its unit through init-system-helpers, as Debian's exporters do.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_DEBIANEXPORTER_PACKAGE_DEPENDS "init-system-helpers (>= 1.54~)")
set(CPACK_DEBIAN_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/postrm)
set(CPACK_DEBIAN_DEBIANEXPORTER_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/exporter/conffiles ${CMAKE_CURRENT_LIST_DIR}/exporter/postinst
    ${CMAKE_CURRENT_LIST_DIR}/exporter/prerm ${CMAKE_CURRENT_LIST_DIR}/exporter/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# `make package_source` packs the sources alone, without build folders or the repository.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git(/|$)" "/build[^/]*/" "/\\.cache/")
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
