# Following generation jobs to their end: the polling loop, saving results into the media
# folder, the set of followed jobs, the resume pass over unfinished records and the sweep of
# what killed runs left.
list(APPEND MEDIA_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/MediaJobState.h ${CMAKE_CURRENT_LIST_DIR}/MediaJobState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GenerationJobRunner.h ${CMAKE_CURRENT_LIST_DIR}/GenerationJobRunner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PendingMediaFile.h ${CMAKE_CURRENT_LIST_DIR}/PendingMediaFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PartialFileSweep.h ${CMAKE_CURRENT_LIST_DIR}/PartialFileSweep.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MediaJobResume.h ${CMAKE_CURRENT_LIST_DIR}/MediaJobResume.cpp)
list(APPEND MEDIA_LINKS QCoro6::Core)
