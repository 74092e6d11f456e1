# SPDX-License-Identifier: MIT
# cmake -DFOLDER=<package folder> -DMSI=<output .msi> -DWXS=<tasksmanager.wxs> -DICON=<.ico>
#       -DVERSION=<x.y.z> -DWIXL=<wixl> -DWIXL_HEAT=<wixl-heat> -P MakeWindowsInstaller.cmake
# Makes the Windows installer from the package folder that MakeWindowsPackage.cmake made, so that
# the zip and the MSI hold the same files: wixl-heat lists the folder's files as components of
# the install folder, wixl builds the MSI from them and the product's own description.
foreach(variable FOLDER MSI WXS ICON VERSION WIXL WIXL_HEAT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()
get_filename_component(parent ${FOLDER} DIRECTORY)
get_filename_component(name ${FOLDER} NAME)
file(GLOB_RECURSE files RELATIVE ${parent} ${FOLDER}/*)
if(NOT files)
  message(FATAL_ERROR "${FOLDER} holds no files")
endif()
list(SORT files)
set(listing ${MSI}.files)
set(fragment ${MSI}.files.wxs)
list(JOIN files "\n" lines)
file(WRITE ${listing} "${lines}\n")
execute_process(COMMAND ${WIXL_HEAT} --prefix ${name}/ --component-group ToolFiles
                        --var var.SourceDir --directory-ref INSTALLDIR --win64
  INPUT_FILE ${listing} OUTPUT_FILE ${fragment} WORKING_DIRECTORY ${parent}
  RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "wixl-heat could not list ${FOLDER}")
endif()
# wixl finds the sources by paths relative to the description's folder: the description, the
# fragment and the icon lie beside the package folder while it builds.
file(REMOVE ${MSI})
get_filename_component(icon_name ${ICON} NAME)
configure_file(${WXS} ${parent}/${name}.wxs COPYONLY)
configure_file(${ICON} ${parent}/${icon_name} COPYONLY)
execute_process(COMMAND ${WIXL} --arch x64 -D SourceDir=${name} -D Version=${VERSION}
                        -D Icon=${icon_name} -D Win64=yes -o ${MSI} ${name}.wxs ${fragment}
  WORKING_DIRECTORY ${parent} RESULT_VARIABLE built)
file(REMOVE ${listing} ${fragment} ${parent}/${name}.wxs ${parent}/${icon_name})
if(NOT built EQUAL 0 OR NOT EXISTS ${MSI})
  message(FATAL_ERROR "wixl could not build ${MSI}")
endif()
message(STATUS "Windows installer: ${MSI}")
