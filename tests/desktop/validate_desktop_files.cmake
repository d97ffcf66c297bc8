# Validates the desktop entry with desktop-file-validate and the AppStream metadata with
# appstreamcli (offline). A machine without a validator prints "SKIPPED" for it, which the test
# reports as skipped when neither could run.
# Run as: cmake -DDESKTOP_ENTRY=<.desktop> -DMETAINFO=<.metainfo.xml> -P validate_desktop_files.cmake
cmake_minimum_required(VERSION 3.25)

set(ran 0)
find_program(desktop_file_validate desktop-file-validate)
if(desktop_file_validate)
  execute_process(COMMAND ${desktop_file_validate} ${DESKTOP_ENTRY}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # The validator exits 0 with hints too; any error or warning line fails the test.
  if(NOT result EQUAL 0 OR output MATCHES "(error|warning):")
    message(FATAL_ERROR "desktop-file-validate ${DESKTOP_ENTRY}:\n${output}")
  endif()
  math(EXPR ran "${ran} + 1")
else()
  message(STATUS "desktop-file-validate is not installed (desktop-file-utils)")
endif()

find_program(appstreamcli appstreamcli)
if(appstreamcli)
  execute_process(COMMAND ${appstreamcli} validate --no-net --no-color ${METAINFO}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0 OR output MATCHES "(^|\n)[EW]: ")
    message(FATAL_ERROR "appstreamcli validate ${METAINFO}:\n${output}")
  endif()
  math(EXPR ran "${ran} + 1")
else()
  message(STATUS "appstreamcli is not installed (appstream)")
endif()

if(ran EQUAL 0)
  message(STATUS "SKIPPED: no validator installed")
endif()
