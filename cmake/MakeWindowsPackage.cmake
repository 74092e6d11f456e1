# SPDX-License-Identifier: MIT
# cmake -DBIN=<bin folder> -DOUT=<output folder> -DNAME=<package name> [-DSTRIP=<strip>]
#       -P MakeWindowsPackage.cmake
# Copies what the Windows tool ships from the build's bin folder into OUT/NAME (the executable,
# every DLL beside it but Qt Test's, the plugin folders, data, languages and help; no test
# programs), strips the symbols from its programs when STRIP is given (the compiler's runtime
# DLLs come with theirs), and packs that folder as OUT/NAME.zip.
foreach(variable BIN OUT NAME)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()
set(folder ${OUT}/${NAME})
file(REMOVE_RECURSE ${folder} ${OUT}/${NAME}.zip)
file(MAKE_DIRECTORY ${folder})
file(GLOB dlls ${BIN}/*.dll)
list(FILTER dlls EXCLUDE REGEX "/Qt6Test\\.dll$")
file(COPY ${BIN}/tasksmanager.exe ${dlls} DESTINATION ${folder})
foreach(sub platforms styles data languages help)
  if(NOT IS_DIRECTORY ${BIN}/${sub})
    message(FATAL_ERROR "${BIN}/${sub} is missing")
  endif()
  file(COPY ${BIN}/${sub} DESTINATION ${folder})
endforeach()
if(STRIP)
  file(GLOB_RECURSE programs ${folder}/*.exe ${folder}/*.dll)
  execute_process(COMMAND ${STRIP} --strip-unneeded ${programs} RESULT_VARIABLE stripped)
  if(NOT stripped EQUAL 0)
    message(FATAL_ERROR "Stripping the programs of the package failed")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${NAME}.zip --format=zip ${NAME}
  WORKING_DIRECTORY ${OUT} RESULT_VARIABLE packed)
if(NOT packed EQUAL 0)
  message(FATAL_ERROR "Packing ${NAME}.zip failed")
endif()
message(STATUS "Windows package: ${OUT}/${NAME}.zip")
