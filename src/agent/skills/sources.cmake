# Skill library and the prompt blocks that tell the model about skills.
list(APPEND AGENT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/FrontMatter.h
  ${CMAKE_CURRENT_LIST_DIR}/FrontMatter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Skill.h
  ${CMAKE_CURRENT_LIST_DIR}/Skill.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SkillPrompts.h
  ${CMAKE_CURRENT_LIST_DIR}/SkillPrompts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SkillTool.h
  ${CMAKE_CURRENT_LIST_DIR}/SkillTool.cpp)

# Built-in skills ship as files under <prefix>/share/halvern/BuiltinSkills; a program run from
# the build folder reads them from the source tree.
set(HALVERN_BUILTIN_SKILLS_SOURCE ${PROJECT_SOURCE_DIR}/resources/skills)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/Skill.cpp PROPERTIES
  COMPILE_DEFINITIONS "HALVERN_SOURCE_BUILTIN_SKILLS_DIR=\"${HALVERN_BUILTIN_SKILLS_SOURCE}\"")
install(DIRECTORY ${HALVERN_BUILTIN_SKILLS_SOURCE}/
  DESTINATION share/halvern/BuiltinSkills
  PATTERN ".gitkeep" EXCLUDE)
