# Installs the build into a fresh prefix used as the user's data folder and checks that the
# desktop's own tools find Velora for audio files: xdg-mime makes it the default for FLAC and
# reads it back, gio lists it among the applications for FLAC, and gio launch starts its entry
# with a file whose name looks like an option. The started "velora" is a stand-in that records
# its arguments: the test is about the entry, not the window. Tools the machine lacks are
# skipped with a message ("SKIPPED" when none could run).
# Run as: cmake -DBUILD_DIR=<build> -DFIXTURE=<flac file> -DWORK_DIR=<scratch> -P open_with.cmake
cmake_minimum_required(VERSION 3.25)

set(id app.velora.Velora)
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()

# A session of its own: the installed share folder is the user's data folder.
file(MAKE_DIRECTORY ${WORK_DIR}/home ${WORK_DIR}/config ${WORK_DIR}/bin)
set(ENV{HOME} ${WORK_DIR}/home)
set(ENV{XDG_CONFIG_HOME} ${WORK_DIR}/config)
set(ENV{XDG_DATA_HOME} ${prefix}/share)
set(ENV{XDG_DATA_DIRS} /usr/local/share:/usr/share)
unset(ENV{XDG_CURRENT_DESKTOP})
unset(ENV{DESKTOP_SESSION})
file(WRITE ${WORK_DIR}/bin/velora "#!/bin/sh\nprintf '%s\\n' \"$@\" > '${WORK_DIR}/arguments'\n")
file(CHMOD ${WORK_DIR}/bin/velora PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ENV{PATH} "${WORK_DIR}/bin:$ENV{PATH}")

set(ran 0)
find_program(xdg_mime xdg-mime)
if(xdg_mime)
  execute_process(COMMAND ${xdg_mime} default ${id}.desktop audio/flac RESULT_VARIABLE result)
  execute_process(COMMAND ${xdg_mime} query default audio/flac
    OUTPUT_VARIABLE default OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0 OR NOT default STREQUAL "${id}.desktop")
    message(FATAL_ERROR "xdg-mime query default audio/flac gave '${default}'")
  endif()
  math(EXPR ran "${ran} + 1")
else()
  message(STATUS "xdg-mime is not installed (xdg-utils)")
endif()

find_program(gio gio)
if(gio)
  foreach(type audio/flac audio/mpeg audio/x-mpegurl)
    execute_process(COMMAND ${gio} mime ${type} OUTPUT_VARIABLE listing ERROR_VARIABLE listing)
    if(NOT listing MATCHES "Registered applications:[^\n]*\n([ \t]+[^\n]*\n)*[ \t]+${id}\\.desktop")
      message(FATAL_ERROR "gio mime ${type} does not list ${id}.desktop:\n${listing}")
    endif()
  endforeach()

  # %F hands the file over as one argument of its own, its absolute path, so a name that
  # starts like an option stays a file name.
  set(file "${WORK_DIR}/--add -x it's.flac")
  file(COPY_FILE ${FIXTURE} ${file})
  execute_process(COMMAND ${gio} launch ${prefix}/share/applications/${id}.desktop ${file}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gio launch failed:\n${output}")
  endif()
  foreach(attempt RANGE 50)
    if(EXISTS ${WORK_DIR}/arguments)
      break()
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.1)
  endforeach()
  file(READ ${WORK_DIR}/arguments arguments)
  if(NOT arguments STREQUAL "${file}\n")
    message(FATAL_ERROR "the entry started velora with '${arguments}', not '${file}'")
  endif()
  math(EXPR ran "${ran} + 1")
else()
  message(STATUS "gio is not installed (libglib2.0-bin)")
endif()

if(ran EQUAL 0)
  message(STATUS "SKIPPED: neither xdg-mime nor gio is installed")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
