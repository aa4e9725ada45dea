# Native unit tests: one executable per folder of tests/unit, over the test double.
include(${CMAKE_SOURCE_DIR}/cmake/test_double.cmake)
include(GoogleTest)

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
# The file-system table that tests/win32 runs against Windows: here against the double.
target_sources(test_platform PRIVATE ${CMAKE_SOURCE_DIR}/tests/shared/file_system_cases.cpp)
target_include_directories(test_platform PRIVATE ${CMAKE_SOURCE_DIR}/tests)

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
