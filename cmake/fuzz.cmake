# Fuzz targets (libFuzzer, clang; ASan and UBSan): one program per tests/fuzz/*_fuzz.cpp, over
# the portable libraries and the test double. Nothing else is built here: preset fuzz, run by
# scripts/fuzz.sh.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "MENDLET_FUZZ needs clang (libFuzzer): use the preset fuzz")
endif()
# The double reports a run of endless message boxes through GoogleTest.
find_package(GTest REQUIRED)

set(support ${CMAKE_SOURCE_DIR}/tests/unit/support)
add_library(mendlet_fixtures STATIC ${support}/pad_writer.cpp)
target_include_directories(mendlet_fixtures PUBLIC ${CMAKE_SOURCE_DIR}/tests/unit)
target_link_libraries(mendlet_fixtures PUBLIC mendlet_platform)

file(GLOB double_sources CONFIGURE_DEPENDS ${support}/*.cpp)
list(REMOVE_ITEM double_sources ${support}/pad_writer.cpp)
add_library(mendlet_test_double STATIC ${double_sources})
target_link_libraries(mendlet_test_double PUBLIC mendlet_logic mendlet_fixtures GTest::gtest)

add_library(mendlet_fuzz_model STATIC ${CMAKE_SOURCE_DIR}/tests/fuzz/pad_model.cpp)
target_include_directories(mendlet_fuzz_model PUBLIC ${CMAKE_SOURCE_DIR}/tests/fuzz)

file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
foreach(src IN LISTS fuzz_sources)
  get_filename_component(name ${src} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" name ${name})
  add_executable(fuzz_${name} ${src})
  target_link_libraries(fuzz_${name} PRIVATE mendlet_fuzz_model mendlet_test_double)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
endforeach()

# Writes the well-formed seed inputs of every target (scripts/fuzz.sh runs it).
add_executable(fuzz_seeds ${CMAKE_SOURCE_DIR}/tests/fuzz/make_seeds.cpp)
target_link_libraries(fuzz_seeds PRIVATE mendlet_fuzz_model mendlet_fixtures mendlet_logic)
