# What a turn asks of the MCP servers; the manager that supplies the tools lives in src/mcp.
list(APPEND AGENT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/MCPToolSupply.h
  ${CMAKE_CURRENT_LIST_DIR}/MCPToolSupply.cpp)
