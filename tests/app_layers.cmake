# Fails when a source of app/ includes a folder above its own, or when a source outside a ui/
# folder includes one inside it (widgets build into velora_ui, which velora_logic cannot see).
# Every folder of app/ must have its place below: a new folder is placed on purpose.
# Run as: cmake -DAPP_DIR=<app> -P app_layers.cmake
cmake_minimum_required(VERSION 3.25)

# The layers, lowest first. A folder may include itself and every folder listed before it.
set(layers
  base          # Unicode, string lists, text files, logging, error bases: no application state
  settings      # Preferences and every record it stores or hands out
  platform      # the operating system's side: files, bookmarks, watching, trash, queues, errors
  format        # the format-string language, formatter and converter services
  model         # the loaded-files model
  commands      # undoable file commands, their run frame, progress and alerts
  covers
  tagpanel
  filelist
  actions
  actionrun
  conversions   # the token field, the conversion dialogs and their records
  tagtools
  actioneditors
  tagsources
  preferences
  shell)        # the main window, the command hub, menus, start-up, playlists, export, help
set(below "")
foreach(layer IN LISTS layers)
  list(APPEND below ${layer})
  set(allowed_${layer} ${below})
endforeach()

file(GLOB_RECURSE sources RELATIVE ${APP_DIR} ${APP_DIR}/*.h ${APP_DIR}/*.cpp)
set(violations "")
foreach(source IN LISTS sources)
  if(NOT source MATCHES "/")
    continue()  # files beside the folders (none but CMakeLists.txt today)
  endif()
  string(REGEX MATCH "^[^/]+" layer ${source})
  if(NOT DEFINED allowed_${layer})
    list(APPEND violations "${source}: folder ${layer}/ has no place in the layer list")
    continue()
  endif()
  set(source_is_ui FALSE)
  if(source MATCHES "(^|/)ui/")
    set(source_is_ui TRUE)
  endif()
  file(STRINGS ${APP_DIR}/${source} includes REGEX "^#include \"[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" path ${line})
    string(REGEX MATCH "^[^/]+" target ${path})
    if(target STREQUAL path OR target STREQUAL "bridge" OR target STREQUAL "core")
      continue()  # a name without folder, or the engine's bridge and core
    endif()
    if(NOT target IN_LIST allowed_${layer})
      list(APPEND violations "${source} includes ${path}: ${target}/ is above ${layer}/")
    elseif(NOT source_is_ui AND path MATCHES "(^|/)ui/")
      list(APPEND violations "${source} includes ${path}: only a ui/ folder includes a ui/ header")
    endif()
  endforeach()
endforeach()
if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "App layer violations:\n  ${text}")
endif()
