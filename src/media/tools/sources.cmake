# The agent's media tools: the model list, the image and video generators with their mode choice,
# parameter checks and reference uploads, and their hand-over to the agent's tool set.
list(APPEND MEDIA_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ListMediaModelsTool.h ${CMAKE_CURRENT_LIST_DIR}/ListMediaModelsTool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MediaToolChoice.h ${CMAKE_CURRENT_LIST_DIR}/MediaToolChoice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReferenceImages.h ${CMAKE_CURRENT_LIST_DIR}/ReferenceImages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GenerateMediaTool.h ${CMAKE_CURRENT_LIST_DIR}/GenerateMediaTool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MediaToolInstall.h ${CMAKE_CURRENT_LIST_DIR}/MediaToolInstall.cpp)
list(APPEND MEDIA_LINKS halvern_agent QCoro6::Core)
