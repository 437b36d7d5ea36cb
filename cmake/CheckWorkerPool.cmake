# Fails when a source hands work to Qt's global thread pool: QtConcurrent::run without a pool,
# or QThreadPool::globalInstance(). Qt's raster engine splits a window's large fills over that
# pool and waits for them, so the app's own work runs on workerPool() (platform/async).
#
#   cmake -DSOURCE_DIR=<src> -P CheckWorkerPool.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckWorkerPool.cmake needs SOURCE_DIR")
endif()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
set(failures "")
foreach(file IN LISTS files)
  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "QtConcurrent::run\\(|QThreadPool::globalInstance\\(")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*//")
      continue()
    endif()
    if(line MATCHES "QThreadPool::globalInstance\\(" OR NOT line MATCHES "QtConcurrent::run\\(&workerPool\\(\\)")
      string(STRIP "${line}" shown)
      string(APPEND failures "  src/${file}: ${shown}\n")
    endif()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "Work handed to Qt's global thread pool (use workerPool()):\n${failures}")
endif()
