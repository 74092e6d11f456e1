# SPDX-License-Identifier: MIT
# The Windows tool's folder runs in place: the Qt DLLs it loads, their platform and style plugins
# and the compiler's runtime DLLs are copied into bin/ beside tasksmanager.exe (target
# tm_qt_runtime). Target tm_windows_package makes the Windows package from bin/: the folder
# package/tasksmanager-<version>-win64 with what the tool ships, and a zip of it.

# The compiler's runtime, which the Qt DLLs and tarnwick.dll import (the executables themselves are
# linked -static).
set(tm_compiler_runtime "")
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
    message(FATAL_ERROR "The compiler's runtime DLL ${dll} was not found")
  endif()
  list(APPEND tm_compiler_runtime ${found})
endforeach()

add_custom_target(tm_qt_runtime
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TM_BIN_DIR}/platforms ${TM_BIN_DIR}/styles
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
          $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>
          ${tm_compiler_runtime} ${TM_BIN_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
          $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> ${TM_BIN_DIR}/platforms
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
          $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> ${TM_BIN_DIR}/styles
  COMMENT "Copying the Qt and compiler runtime into bin/"
  VERBATIM)

set(TM_WINDOWS_PACKAGE_NAME tasksmanager-${PROJECT_VERSION}-win64)
add_custom_target(tm_windows_package
  COMMAND ${CMAKE_COMMAND} -DBIN=${TM_BIN_DIR} -DOUT=${CMAKE_BINARY_DIR}/package
          -DNAME=${TM_WINDOWS_PACKAGE_NAME} -DSTRIP=${CMAKE_STRIP} -P ${PROJECT_SOURCE_DIR}/cmake/MakeWindowsPackage.cmake
  DEPENDS tasksmanager tarnwick tm_qt_runtime tm_shipped_files
  COMMENT "Making package/${TM_WINDOWS_PACKAGE_NAME}.zip"
  VERBATIM)

# The tool's icon as Windows wants it: an .ico of the application picture at the sizes Explorer,
# the Start menu and Programs and Features draw, in the executable's resources and the installer.
find_program(TM_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(TM_ICOTOOL icotool REQUIRED)
set(tm_icon ${CMAKE_BINARY_DIR}/tasksmanager.ico)
set(tm_icon_pngs "")
set(tm_icon_commands "")
foreach(size 16 24 32 48 64 256)
  set(png ${CMAKE_BINARY_DIR}/icon/application_${size}.png)
  list(APPEND tm_icon_pngs ${png})
  list(APPEND tm_icon_commands COMMAND ${TM_RSVG_CONVERT} --width=${size} --height=${size}
       --format=png --output=${png} ${PROJECT_SOURCE_DIR}/src/ui/pictures/application.svg)
endforeach()
add_custom_command(OUTPUT ${tm_icon}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icon
  ${tm_icon_commands}
  COMMAND ${TM_ICOTOOL} -c -o ${tm_icon} ${tm_icon_pngs}
  DEPENDS ${PROJECT_SOURCE_DIR}/src/ui/pictures/application.svg
  COMMENT "Making tasksmanager.ico"
  VERBATIM)
enable_language(RC)
file(WRITE ${CMAKE_BINARY_DIR}/tasksmanager.rc.in "1 ICON \"@tm_icon@\"\n")
configure_file(${CMAKE_BINARY_DIR}/tasksmanager.rc.in ${CMAKE_BINARY_DIR}/tasksmanager.rc @ONLY)
target_sources(tasksmanager PRIVATE ${CMAKE_BINARY_DIR}/tasksmanager.rc)
set_source_files_properties(${CMAKE_BINARY_DIR}/tasksmanager.rc PROPERTIES OBJECT_DEPENDS ${tm_icon})

# The installer, from the package folder: package/tasksmanager-<version>-win64.msi.
find_program(TM_WIXL wixl REQUIRED)
find_program(TM_WIXL_HEAT wixl-heat REQUIRED)
add_custom_target(tm_windows_installer
  COMMAND ${CMAKE_COMMAND} -DFOLDER=${CMAKE_BINARY_DIR}/package/${TM_WINDOWS_PACKAGE_NAME}
          -DMSI=${CMAKE_BINARY_DIR}/package/${TM_WINDOWS_PACKAGE_NAME}.msi
          -DWXS=${PROJECT_SOURCE_DIR}/packaging/windows/tasksmanager.wxs -DICON=${tm_icon}
          -DVERSION=${PROJECT_VERSION} -DWIXL=${TM_WIXL} -DWIXL_HEAT=${TM_WIXL_HEAT}
          -P ${PROJECT_SOURCE_DIR}/cmake/MakeWindowsInstaller.cmake
  DEPENDS ${tm_icon}
  COMMENT "Making package/${TM_WINDOWS_PACKAGE_NAME}.msi"
  VERBATIM)
add_dependencies(tm_windows_installer tm_windows_package)
