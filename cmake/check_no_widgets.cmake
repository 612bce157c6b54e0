# SPDX-License-Identifier: Apache-2.0
# Fails when a source of the core (common, protocol, links, fleet) includes a QtWidgets header.
# Run with -DROOT=<src folder>.
set(_widget_headers "QtWidgets|QWidget|QDialog|QMainWindow|QApplication|QMessageBox|QLabel|QPushButton|QLineEdit|QComboBox")
file(GLOB_RECURSE _sources ${ROOT}/common/* ${ROOT}/protocol/* ${ROOT}/links/* ${ROOT}/fleet/*)
set(_bad "")
foreach(_file ${_sources})
    file(STRINGS ${_file} _hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](${_widget_headers})[/>\".]")
    if(_hits)
        list(APPEND _bad "${_file}: ${_hits}")
    endif()
endforeach()
if(_bad)
    list(JOIN _bad "\n" _report)
    message(FATAL_ERROR "the core must not include QtWidgets:\n${_report}")
endif()
