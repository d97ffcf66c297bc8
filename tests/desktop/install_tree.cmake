# Installs the build into a fresh prefix and checks the tree the desktop needs: the program, its
# desktop entry, the application icon at every size, the metadata, the MIME type of path lists,
# the help documents and licence notes, and the caches the install step builds when it can.
# Run as: cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch folder> -P install_tree.cmake
cmake_minimum_required(VERSION 3.25)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()

set(id app.velora.Velora)
set(expected
  bin/velora
  share/applications/${id}.desktop
  share/metainfo/${id}.metainfo.xml
  share/mime/packages/${id}.xml
  share/icons/hicolor/scalable/apps/${id}.svg
  share/velora/Acknowledgements.txt
  share/velora/doc/README.md
  share/velora/doc/filter-syntax.html
  share/velora/doc/privacy.html)
foreach(size 16 22 24 32 48 64 128 256 512)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/${id}.png)
endforeach()

set(missing "")
foreach(path IN LISTS expected)
  if(NOT EXISTS ${prefix}/${path})
    list(APPEND missing ${path})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "not installed: ${missing}")
endif()
execute_process(COMMAND test -x ${prefix}/bin/velora RESULT_VARIABLE not_executable)
if(not_executable)
  message(FATAL_ERROR "bin/velora is not executable")
endif()

# Each PNG has the size of its folder: the PNG header holds the width and height at byte 16.
foreach(size 16 22 24 32 48 64 128 256 512)
  set(png ${prefix}/share/icons/hicolor/${size}x${size}/apps/${id}.png)
  file(READ ${png} header LIMIT 24 HEX)
  string(SUBSTRING "${header}" 0 16 signature)
  string(SUBSTRING "${header}" 32 8 width_hex)
  string(SUBSTRING "${header}" 40 8 height_hex)
  math(EXPR width "0x${width_hex}")
  math(EXPR height "0x${height_hex}")
  if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT width EQUAL size OR NOT height EQUAL size)
    message(FATAL_ERROR "${png}: not a ${size}x${size} PNG (${width}x${height})")
  endif()
endforeach()

# The install step refreshes the caches with the tools the machine has.
find_program(update_desktop_database update-desktop-database)
if(update_desktop_database)
  file(STRINGS ${prefix}/share/applications/mimeinfo.cache flac_line REGEX "^audio/flac=")
  if(NOT flac_line MATCHES "${id}\\.desktop")
    message(FATAL_ERROR "mimeinfo.cache names no Velora entry for audio/flac: '${flac_line}'")
  endif()
endif()
find_program(update_mime_database update-mime-database)
if(update_mime_database)
  file(STRINGS ${prefix}/share/mime/globs2 paths_glob REGEX "text/x-velora-path-list:\\*\\.paths")
  if(NOT paths_glob)
    message(FATAL_ERROR "the installed MIME database does not know *.paths")
  endif()
endif()
find_program(gtk_update_icon_cache gtk-update-icon-cache)
if(gtk_update_icon_cache AND NOT EXISTS ${prefix}/share/icons/hicolor/icon-theme.cache)
  message(FATAL_ERROR "no icon cache in share/icons/hicolor")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
