# libsodium: BLAKE2b for the medium's hash list, Ed25519 for its signature. Debian's build
# natively; for MinGW its upstream source, which scripts/setup.sh fetches into
# build/third_party, built inside the build folder with the cross compiler.
if(WIN32)
  mendlet_unpack_source(libsodium libsodium libsodium src/libsodium/include/sodium.h sodium_root)
  set(sodium_src ${sodium_root}/src/src/libsodium)
  # The header its own configure would generate, beside the others.
  set(VERSION 1.0.18)
  set(SODIUM_LIBRARY_VERSION_MAJOR 10)
  set(SODIUM_LIBRARY_VERSION_MINOR 3)
  set(SODIUM_LIBRARY_MINIMAL_DEF "")
  configure_file(${sodium_src}/include/sodium/version.h.in ${sodium_src}/include/sodium/version.h @ONLY)
  # Every source; the ones for particular instruction sets compile to nothing without their
  # HAVE_ switches, which leaves the portable code (as its MSVC build does without them).
  file(GLOB_RECURSE sodium_sources ${sodium_src}/*.c)
  add_library(sodium STATIC ${sodium_sources})
  target_include_directories(sodium SYSTEM PUBLIC ${sodium_src}/include)
  target_include_directories(sodium PRIVATE ${sodium_src}/include/sodium)
  target_compile_definitions(sodium PUBLIC SODIUM_STATIC=1 PRIVATE CONFIGURED=1 NATIVE_LITTLE_ENDIAN=1)
  target_compile_options(sodium PRIVATE $<IF:$<C_COMPILER_ID:MSVC>,/w,-w>)  # not our code to keep warning-free
  target_link_libraries(sodium PRIVATE advapi32)  # its random numbers come from RtlGenRandom
else()
  find_path(MENDLET_SODIUM_INCLUDE sodium.h REQUIRED)
  find_library(MENDLET_SODIUM_LIBRARY sodium REQUIRED)
  add_library(sodium INTERFACE)
  target_include_directories(sodium SYSTEM INTERFACE ${MENDLET_SODIUM_INCLUDE})
  target_link_libraries(sodium INTERFACE ${MENDLET_SODIUM_LIBRARY})
endif()

# The medium's rules that need it live with the PAD format.
target_link_libraries(mendlet_format PUBLIC sodium)
