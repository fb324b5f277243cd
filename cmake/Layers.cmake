# qm_add_layer(NAME [DEPENDS layer...] [SOURCES extra...])
# One static library per folder of src/: every .cpp of the folder, plus any extra sources.
# The layers, lowest first (src/CMakeLists.txt and tests/CMakeLists.txt add them in this order):
# platform, foundation, catalog, filemanager, options, framework, delta, patch, tools, app. A
# layer DEPENDS only on layers before it: delta (the entry coders) on catalog and filemanager (its
# checksum), patch on filemanager and delta.
function(qm_add_layer name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(qm_${name} STATIC ${sources} ${ARG_SOURCES})
  target_include_directories(qm_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  foreach(dep IN LISTS ARG_DEPENDS)
    target_link_libraries(qm_${name} PUBLIC qm_${dep})
  endforeach()
endfunction()

# qm_add_test_suite(NAME [DEPENDS lib...])
# One test program per folder of tests/: every *_test.cpp of the folder, with GoogleTest's main.
# Each test is registered with ctest by name; on Windows they run through the emulator (wine).
function(qm_add_test_suite name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  add_executable(test_${name} ${sources} ${ARG_SOURCES})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPENDS} qm_testsupport GTest::gtest_main)
  gtest_discover_tests(test_${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 120
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 300)
endfunction()
