# The generation catalogue as the app shares it: one cache per process, the cached lookup and
# the modes of one media kind.
list(APPEND MEDIA_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CorvinaCatalogCache.h ${CMAKE_CURRENT_LIST_DIR}/CorvinaCatalogCache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MediaCatalog.h ${CMAKE_CURRENT_LIST_DIR}/MediaCatalog.cpp)
list(APPEND MEDIA_LINKS QCoro6::Core)
