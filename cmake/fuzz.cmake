# Fuzz targets (libFuzzer, clang; ASan and UBSan): one program per tests/fuzz/*_fuzz.cpp, over
# the portable libraries and the test double. Nothing else is built here: preset fuzz, run by
# scripts/fuzz.sh.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "MENDLET_FUZZ needs clang (libFuzzer): use the preset fuzz")
endif()
include(${CMAKE_SOURCE_DIR}/cmake/test_double.cmake)

add_library(mendlet_fuzz_model STATIC ${CMAKE_SOURCE_DIR}/tests/fuzz/pad_model.cpp)
target_include_directories(mendlet_fuzz_model PUBLIC ${CMAKE_SOURCE_DIR}/tests/fuzz)

file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
foreach(src IN LISTS fuzz_sources)
  get_filename_component(name ${src} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" name ${name})
  add_executable(fuzz_${name} ${src})
  target_link_libraries(fuzz_${name} PRIVATE mendlet_fuzz_model mendlet_test_support)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
endforeach()

# Writes the well-formed seed inputs of every target (scripts/fuzz.sh runs it).
add_executable(fuzz_seeds ${CMAKE_SOURCE_DIR}/tests/fuzz/make_seeds.cpp)
target_link_libraries(fuzz_seeds PRIVATE mendlet_fuzz_model mendlet_fixtures mendlet_logic)
