# The tests' own libraries, shared by the unit tests and the fuzz targets: the PAD byte builder
# (also used by the demo generator, no GoogleTest) and the test double of the system services.
find_package(GTest REQUIRED)

set(fixture_sources ${CMAKE_SOURCE_DIR}/tests/unit/support/pad_writer.cpp)
add_library(mendlet_fixtures STATIC ${fixture_sources})
target_include_directories(mendlet_fixtures PUBLIC ${CMAKE_SOURCE_DIR}/tests/unit)
target_link_libraries(mendlet_fixtures PUBLIC mendlet_logic)

# The fake screens report a run of endless message boxes through GoogleTest.
file(GLOB support_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/support/*.cpp)
list(REMOVE_ITEM support_sources ${fixture_sources})
add_library(mendlet_test_support STATIC ${support_sources})
target_link_libraries(mendlet_test_support PUBLIC mendlet_logic mendlet_fixtures GTest::gtest)
# Byte fixtures that tests read from the source tree (damaged PAD files and the like).
target_compile_definitions(mendlet_test_support PUBLIC MENDLET_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
