# Fails when a file of one area reaches an area above it: a C++ include of another area's header
# ("chat/…" from src/media) or a QML import of another area's module (Halvern.Chat from src/ui).
# A lower area reaches a higher one only through a hook the application installs at start.
#
#   cmake -DSOURCE_DIR=<src> -DAREAS="platform;model;…" -P CheckAreaOrder.cmake
#
# AREAS is the build's order of areas, lowest first; the application (app) stands above them all.

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR OR NOT AREAS)
  message(FATAL_ERROR "CheckAreaOrder.cmake needs SOURCE_DIR and AREAS")
endif()
list(APPEND AREAS app)

# Every folder under src/ is an area of the list, so that a new one takes its place in the order.
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
set(failures "")
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY ${SOURCE_DIR}/${folder} AND NOT folder IN_LIST AREAS)
    string(APPEND failures "  src/${folder} is not in the order of areas (HALVERN_AREAS)\n")
  endif()
endforeach()

foreach(area IN LISTS AREAS)
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${area})
    continue()
  endif()
  list(FIND AREAS ${area} own_rank)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${area}/*.h ${SOURCE_DIR}/${area}/*.cpp
       ${SOURCE_DIR}/${area}/*.qml ${SOURCE_DIR}/${area}/*.js)
  foreach(file IN LISTS files)
    file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*(#[ \t]*include[ \t]+\"[a-z]+/|import[ \t]+Halvern\\.)")
    foreach(line IN LISTS lines)
      if(line MATCHES "#[ \t]*include[ \t]+\"([a-z]+)/")
        set(target ${CMAKE_MATCH_1})
      elseif(line MATCHES "import[ \t]+Halvern\\.([A-Za-z]+)")
        string(TOLOWER ${CMAKE_MATCH_1} target)
      else()
        continue()
      endif()
      list(FIND AREAS ${target} target_rank)
      # Folders of the area's own (chat's "markdown/…") are not areas.
      if(target_rank GREATER own_rank)
        string(STRIP "${line}" line)
        string(APPEND failures "  src/${file}: ${line} (${target} stands above ${area})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "Files reach areas above their own:\n${failures}")
endif()
message(STATUS "Every area reaches only the areas below it.")
