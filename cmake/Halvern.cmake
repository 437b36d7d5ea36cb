# Helpers every area uses, so that targets share flags, headers and registration.

set(HALVERN_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)

# Qt headers every area includes; precompiled once, by the first area, for the whole tree.
set(HALVERN_PCH_HEADERS
  <QtCore/QObject> <QtCore/QString> <QtCore/QByteArray> <QtCore/QList> <QtCore/QHash>
  <QtCore/QDateTime> <QtCore/QVariant> <QtCore/QUrl> <QtCore/QDir> <QtCore/QFile>
  <memory> <optional> <string> <vector> <functional> <nlohmann/json.hpp> <QCoroTask>)

# Test sources are compiled without optimisation and with line tables only: they
# are most of the tree's compiling, and their own code gains nothing from either (the code under
# test keeps the build's flags). A precompiled header made with the same flags serves them.
set(HALVERN_TEST_COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo,Debug,Release>:-O0 -g1>)

function(halvern_setup_test_target target)
  target_compile_options(${target} PRIVATE ${HALVERN_WARNINGS} ${HALVERN_TEST_COMPILE_OPTIONS})
  if(NOT TARGET halvern_test_pch)
    add_library(halvern_test_pch OBJECT ${PROJECT_SOURCE_DIR}/tests/support/PrecompiledHeader.cpp)
    target_compile_options(halvern_test_pch PRIVATE ${HALVERN_WARNINGS} ${HALVERN_TEST_COMPILE_OPTIONS})
    # QTest's comparisons declare qfloat16 overloads that nlohmann's conversion checks need
    # complete; the JSON types and timers are in most tests.
    target_precompile_headers(halvern_test_pch PRIVATE ${HALVERN_PCH_HEADERS}
      <QtCore/qfloat16.h> <QtCore/QJsonDocument> <QtCore/QJsonObject> <QtCore/QJsonArray> <QtCore/QTimer>)
    # The test targets' flags come with the libraries they link (threads among them); the header
    # is only used when its flags are the same.
    target_link_libraries(halvern_test_pch PRIVATE halvern_platform Qt6::Core QCoro6::Core nlohmann_json::nlohmann_json)
  endif()
  target_precompile_headers(${target} REUSE_FROM halvern_test_pch)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PRIVATE Qt6::Core QCoro6::Core nlohmann_json::nlohmann_json)
  # Test sources include their own moc output, so the target's moc collection file is empty; loading
  # the precompiled header for it cost more than everything else in it.
  get_target_property(binary_dir ${target} BINARY_DIR)
  set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# The test executables' shared main, compiled once per application kind rather than once per
# executable (it was one of the tree's costliest sources in total).
function(halvern_test_main_library gui out_var)
  if(gui)
    set(name halvern_test_main_gui)
  else()
    set(name halvern_test_main)
  endif()
  if(NOT TARGET ${name})
    add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
    halvern_setup_test_target(${name})
    # The platform library brings the threads flag that the shared precompiled header was made
    # with; without it the header is refused and the file compiled in full.
    target_link_libraries(${name} PRIVATE halvern_testsupport halvern_platform)
    if(gui)
      target_compile_definitions(${name} PRIVATE HALVERN_TEST_GUI=1)
    endif()
  endif()
  set(${out_var} ${name} PARENT_SCOPE)
endfunction()

function(halvern_setup_target target)
  target_compile_options(${target} PRIVATE ${HALVERN_WARNINGS})
  if(target STREQUAL "halvern_platform")
    target_precompile_headers(${target} PRIVATE ${HALVERN_PCH_HEADERS})
  else()
    # A precompiled header is ~200 MB and ~15 s of compiling; every target's flags accept the
    # same one, so one serves them all instead of one per target.
    target_precompile_headers(${target} REUSE_FROM halvern_platform)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PRIVATE Qt6::Core QCoro6::Core nlohmann_json::nlohmann_json)
endfunction()

# halvern_area(<name> SOURCES … [LINKS …]): one static library per area.
function(halvern_area name)
  cmake_parse_arguments(A "" "" "SOURCES;LINKS" ${ARGN})
  add_library(halvern_${name} STATIC ${A_SOURCES})
  halvern_setup_target(halvern_${name})
  target_link_libraries(halvern_${name} PUBLIC ${A_LINKS})
  set_property(GLOBAL APPEND PROPERTY HALVERN_LIBRARIES halvern_${name})
endfunction()

# QML modules compile through a wrapper that makes qmlcachegen's output the same in every
# checkout folder (see cmake/qmlcachegen-stable.sh.in), so a fresh clone takes those objects from
# the compiler cache.
function(halvern_stable_qmlcachegen target)
  set(wrapper ${CMAKE_BINARY_DIR}/qmlcachegen-stable)
  get_property(written GLOBAL PROPERTY HALVERN_QMLCACHEGEN_WRAPPER_WRITTEN)
  if(NOT written)
    get_target_property(HALVERN_REAL_QMLCACHEGEN Qt6::qmlcachegen IMPORTED_LOCATION)
    if(NOT HALVERN_REAL_QMLCACHEGEN)
      get_target_property(HALVERN_REAL_QMLCACHEGEN Qt6::qmlcachegen IMPORTED_LOCATION_RELEASE)
    endif()
    configure_file(${PROJECT_SOURCE_DIR}/cmake/qmlcachegen-stable.sh.in ${wrapper} @ONLY
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set_property(GLOBAL PROPERTY HALVERN_QMLCACHEGEN_WRAPPER_WRITTEN TRUE)
  endif()
  set_target_properties(${target} PROPERTIES QT_QMLCACHEGEN_EXECUTABLE ${wrapper})
endfunction()

# The C++ that qmlcachegen writes for QML files is compiled without debug information: nobody steps
# through it, and its line tables and types made up a third of its compiling.
function(halvern_compiled_qml_without_debug_info target)
  foreach(t ${target} ${target}_qmlcache)
    if(NOT TARGET ${t})
      continue()
    endif()
    get_target_property(sources ${t} SOURCES)
    foreach(source IN LISTS sources)
      if(source MATCHES "/\\.rcc/qmlcache/")
        set_property(SOURCE ${source} TARGET_DIRECTORY ${t} APPEND PROPERTY COMPILE_OPTIONS -g0)
      endif()
    endforeach()
  endforeach()
endfunction()

# halvern_qml_area(<name> URI <uri> [QML_FILES …] [SOURCES …] [RESOURCES …] [LINKS …]):
# an area with screens is a static QML module; the app imports its plugin.
function(halvern_qml_area name)
  cmake_parse_arguments(A "" "URI" "SOURCES;QML_FILES;RESOURCES;LINKS" ${ARGN})
  qt_add_library(halvern_${name} STATIC)
  halvern_stable_qmlcachegen(halvern_${name})
  # QML files sit in sub-folders of the area but are reached as <module path>/<File>.qml.
  foreach(qml IN LISTS A_QML_FILES)
    get_filename_component(qml_name ${qml} NAME)
    set_source_files_properties(${qml} PROPERTIES QT_RESOURCE_ALIAS ${qml_name})
  endforeach()
  string(REPLACE "." "/" uri_path "${A_URI}")
  qt_add_qml_module(halvern_${name}
    URI ${A_URI}
    OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/${uri_path}
    RESOURCE_PREFIX /qt/qml
    VERSION 1.0
    QML_FILES ${A_QML_FILES}
    SOURCES ${A_SOURCES}
    RESOURCES ${A_RESOURCES})
  halvern_setup_target(halvern_${name})
  target_link_libraries(halvern_${name} PUBLIC ${A_LINKS})
  # Qt adds the loader when the directory is finalised, so the flags are set after that.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL halvern_compiled_qml_without_debug_info halvern_${name})")
  set_property(GLOBAL APPEND PROPERTY HALVERN_LIBRARIES halvern_${name})
  set_property(GLOBAL APPEND PROPERTY HALVERN_QML_PLUGINS halvern_${name}plugin)
  string(REPLACE "." "_" plugin_class "${A_URI}")
  set_property(GLOBAL APPEND PROPERTY HALVERN_QML_PLUGIN_CLASSES "${plugin_class}Plugin")
endfunction()

# Links every area library and imports every QML module plugin into <target>.
function(halvern_link_everything target)
  get_property(libs GLOBAL PROPERTY HALVERN_LIBRARIES)
  get_property(plugins GLOBAL PROPERTY HALVERN_QML_PLUGINS)
  get_property(classes GLOBAL PROPERTY HALVERN_QML_PLUGIN_CLASSES)
  target_link_libraries(${target} PRIVATE ${libs} ${plugins})
  set(imports "#include <QtQml/qqmlextensionplugin.h>\n")
  foreach(c IN LISTS classes)
    string(APPEND imports "Q_IMPORT_QML_PLUGIN(${c})\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${target}_qml_imports.cpp CONTENT "${imports}")
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}_qml_imports.cpp)
endfunction()

# halvern_test_suite(<area> SOURCES … [LINKS …] [LABELS …] [GUI] [SKIP_ON_QSKIP]): one executable per area.
# Each class declared with HALVERN_TEST(Class) in the sources becomes one CTest test,
# run in its own process with a fresh temporary home.
function(halvern_test_suite area)
  cmake_parse_arguments(A "GUI;SKIP_ON_QSKIP" "TIMEOUT" "SOURCES;LINKS;LABELS" ${ARGN})
  set(exe tst_${area})
  add_executable(${exe} ${A_SOURCES})
  halvern_setup_test_target(${exe})
  halvern_test_main_library("${A_GUI}" main_library)
  target_link_libraries(${exe} PRIVATE ${main_library} halvern_testsupport ${A_LINKS})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  foreach(src IN LISTS A_SOURCES)
    get_filename_component(abs ${src} ABSOLUTE)
    file(STRINGS ${abs} lines REGEX "^HALVERN_TEST\\(")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^HALVERN_TEST\\(([A-Za-z0-9_]+)\\).*" "\\1" cls "${line}")
      add_test(NAME ${area}.${cls} COMMAND ${exe} ${cls})
      set_tests_properties(${area}.${cls} PROPERTIES LABELS "${area};${A_LABELS}" TIMEOUT ${A_TIMEOUT})
      if(A_SKIP_ON_QSKIP)
        # A suite whose classes skip as a whole when a peer is missing: show it as skipped.
        set_tests_properties(${area}.${cls} PROPERTIES SKIP_REGULAR_EXPRESSION "SKIP   : ")
      endif()
    endforeach()
  endforeach()
endfunction()
