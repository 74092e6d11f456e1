# SPDX-License-Identifier: MIT
# Fails when a message box of the user interface could render its text as rich text: QMessageBox's
# static functions (warning, critical, ...) guess the format from the text, so a name holding
# markup would be drawn as markup. Boxes go through ui::showMessageBox, or are built and given
# Qt::PlainText in the same file.
file(GLOB_RECURSE files ${ROOT}/src/ui/*.cpp ${ROOT}/src/ui/*.h)
set(bad "")
foreach(f IN LISTS files)
  file(READ ${f} text)
  string(REGEX MATCHALL "QMessageBox::(warning|critical|information|question|about)[ \t\n]*\\(" statics "${text}")
  if(statics)
    list(APPEND bad "${f}: ${statics}")
  endif()
  string(REGEX MATCH "QMessageBox[ \t]*(\\*[ \t]*)?[A-Za-z_]*[ \t]*\\(" built "${text}")
  if(built AND NOT text MATCHES "setTextFormat\\(Qt::PlainText\\)")
    list(APPEND bad "${f}: builds a QMessageBox without setTextFormat(Qt::PlainText)")
  endif()
endforeach()
if(bad)
  list(JOIN bad "\n" report)
  message(FATAL_ERROR "message boxes that may render outside text as rich text:\n${report}")
endif()
list(LENGTH files checked)
message(STATUS "message boxes: plain text (${checked} files checked)")
