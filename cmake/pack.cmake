# The publisher's tool, mendlet-pack: the pack/ layer's library (every file but main.cpp, built
# from layers.txt) and a thin main. Native and Windows.

# CLI11 is header-only. Only its own folder goes on the include path: a cross build must not
# see the build machine's other headers.
find_path(MENDLET_CLI11_INCLUDE CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(cli11_dir ${CMAKE_BINARY_DIR}/cli11)
if(NOT EXISTS ${cli11_dir}/CLI)
  file(MAKE_DIRECTORY ${cli11_dir})
  file(CREATE_LINK ${MENDLET_CLI11_INCLUDE}/CLI ${cli11_dir}/CLI SYMBOLIC)
endif()
add_library(mendlet_cli11 INTERFACE)
target_include_directories(mendlet_cli11 SYSTEM INTERFACE ${cli11_dir})

# libdivsufsort: Debian's build natively; for MinGW its upstream source, which scripts/setup.sh
# fetches into build/third_party, built here with the cross compiler.
if(WIN32)
  mendlet_unpack_source(libdivsufsort libdivsufsort libdivsufsort lib/divsufsort.c divsufsort_root)
  # The two headers its own build would generate, for 32-bit suffix positions.
  set(W64BIT "")
  set(INCFILE "#include <inttypes.h>")
  set(DIVSUFSORT_EXPORT "")
  set(DIVSUFSORT_IMPORT "")
  set(SAUCHAR_TYPE uint8_t)
  set(SAINT32_TYPE int32_t)
  set(SAINDEX_TYPE int32_t)
  set(SAINT_PRId PRId32)
  set(SAINDEX_PRId PRId32)
  configure_file(${divsufsort_root}/src/include/divsufsort.h.cmake ${divsufsort_root}/include/divsufsort.h @ONLY)
  foreach(header INTTYPES_H STDDEF_H STDINT_H STDLIB_H STRING_H MEMORY_H SYS_TYPES_H)
    set(HAVE_${header} 1)
  endforeach()
  set(INLINE inline)
  set(PROJECT_VERSION_FULL 2.0.1)
  configure_file(${divsufsort_root}/src/include/config.h.cmake ${divsufsort_root}/include/config.h)
  add_library(divsufsort STATIC
    ${divsufsort_root}/src/lib/divsufsort.c ${divsufsort_root}/src/lib/sssort.c
    ${divsufsort_root}/src/lib/trsort.c ${divsufsort_root}/src/lib/utils.c)
  target_include_directories(divsufsort SYSTEM PUBLIC ${divsufsort_root}/include)
  target_include_directories(divsufsort PRIVATE ${divsufsort_root}/src/include)
  target_compile_definitions(divsufsort PRIVATE HAVE_CONFIG_H=1)
  target_compile_options(divsufsort PRIVATE $<IF:$<C_COMPILER_ID:MSVC>,/w,-w>)  # not our code to keep warning-free
  set(MENDLET_DIVSUFSORT divsufsort)
else()
  find_path(MENDLET_DIVSUFSORT_INCLUDE divsufsort.h REQUIRED)
  find_library(MENDLET_DIVSUFSORT divsufsort REQUIRED)
endif()

# mendlet_pack, the folder's library, comes from the layer table; it needs the suffix sort.
target_link_libraries(mendlet_pack PUBLIC ${MENDLET_DIVSUFSORT})
if(MENDLET_DIVSUFSORT_INCLUDE)
  target_include_directories(mendlet_pack SYSTEM PUBLIC ${MENDLET_DIVSUFSORT_INCLUDE})
endif()

add_executable(mendlet-pack ${CMAKE_SOURCE_DIR}/pack/main.cpp)
target_link_libraries(mendlet-pack PRIVATE mendlet_pack mendlet_cli11)

# The demo generator builds its update medium with the tool.
if(TARGET make_demo)
  add_dependencies(make_demo mendlet-pack)
  target_compile_definitions(make_demo PRIVATE MENDLET_PACK_PROGRAM="$<TARGET_FILE:mendlet-pack>")
endif()
if(TARGET test_pack)
  target_link_libraries(test_pack PRIVATE mendlet_pack)
  # The command-line cases run the tool over the demo's discs.
  add_dependencies(test_pack mendlet-pack make_demo)
  target_compile_definitions(test_pack PRIVATE MENDLET_PACK_PROGRAM="$<TARGET_FILE:mendlet-pack>"
                                               MENDLET_MAKE_DEMO="$<TARGET_FILE:make_demo>")
endif()
if(TARGET pack_bench)
  target_link_libraries(pack_bench PRIVATE mendlet_pack)
endif()
