# Native unit tests: one executable per folder of tests/unit, over the test double.
find_package(GTest REQUIRED)
include(GoogleTest)

# PAD files made for tests, shared with the demo generator; no GoogleTest here.
set(fixture_sources ${CMAKE_SOURCE_DIR}/tests/unit/support/pad_writer.cpp)
add_library(mendlet_fixtures STATIC ${fixture_sources})
target_include_directories(mendlet_fixtures PUBLIC ${CMAKE_SOURCE_DIR}/tests/unit)
target_link_libraries(mendlet_fixtures PUBLIC mendlet_logic)

file(GLOB support_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/support/*.cpp)
list(REMOVE_ITEM support_sources ${fixture_sources})
add_library(mendlet_test_support STATIC ${support_sources})
target_link_libraries(mendlet_test_support PUBLIC mendlet_logic mendlet_fixtures GTest::gtest)

file(GLOB test_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*)
foreach(dir IN LISTS test_dirs)
  get_filename_component(name ${dir} NAME)
  if(NOT IS_DIRECTORY ${dir} OR name STREQUAL "support")
    continue()
  endif()
  file(GLOB test_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT test_sources)
    continue()
  endif()
  add_executable(test_${name} ${test_sources})
  target_link_libraries(test_${name} PRIVATE mendlet_test_support GTest::gtest_main)
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
endforeach()

# One program per source file of a folder, linked with the given library.
function(mendlet_programs folder library)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  foreach(src IN LISTS sources)
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE ${library})
  endforeach()
endfunction()

mendlet_programs(bench mendlet_test_support)
# Project tools that run on the build machine (the demo generator).
mendlet_programs(tools mendlet_fixtures)

# Every include points down the layer table.
add_test(NAME layers COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check_layers.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(layers PROPERTIES LABELS unit)

# Byte fixtures that tests read from the source tree (damaged PAD files and the like).
target_compile_definitions(mendlet_test_support PUBLIC MENDLET_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
