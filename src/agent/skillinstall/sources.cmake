# The skill installer, its sources (local folder, skills index, GitHub repository) and the
# agent tools that install and remove skills.
list(APPEND AGENT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/GitHubSkillSource.h
  ${CMAKE_CURRENT_LIST_DIR}/GitHubSkillSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SkillAdminTools.h
  ${CMAKE_CURRENT_LIST_DIR}/SkillAdminTools.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SkillCommit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SkillDownload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SkillFiles.h
  ${CMAKE_CURRENT_LIST_DIR}/SkillFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SkillIndexSource.h
  ${CMAKE_CURRENT_LIST_DIR}/SkillIndexSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SkillInstallError.h
  ${CMAKE_CURRENT_LIST_DIR}/SkillInstallError.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SkillInstaller.h
  ${CMAKE_CURRENT_LIST_DIR}/SkillInstaller.cpp)
