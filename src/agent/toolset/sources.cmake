# The tools a turn offers: the code-tool set (file tools followed by the shell tool), the
# character-library tools and the whole list a reply gets.
list(APPEND AGENT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CodeToolSet.h ${CMAKE_CURRENT_LIST_DIR}/CodeToolSet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CharacterTools.h ${CMAKE_CURRENT_LIST_DIR}/CharacterTools.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AgentToolSet.h ${CMAKE_CURRENT_LIST_DIR}/AgentToolSet.cpp)
