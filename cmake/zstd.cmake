# zstd, which packs the second form of PAD file: Debian's libzstd natively; for MinGW the
# library built here from Debian's source package, which scripts/setup.sh fetches into
# build/third_party. mendlet.exe links it statically and so takes only the decompressor.
if(WIN32)
  mendlet_unpack_source(libzstd zstd zstd lib/zstd.h zstd_root)
  # Only the public header on the include path, as for any other library.
  file(MAKE_DIRECTORY ${zstd_root}/include)
  configure_file(${zstd_root}/src/lib/zstd.h ${zstd_root}/include/zstd.h COPYONLY)
  file(GLOB zstd_sources ${zstd_root}/src/lib/common/*.c ${zstd_root}/src/lib/compress/*.c
       ${zstd_root}/src/lib/decompress/*.c)
  add_library(mendlet_zstd STATIC ${zstd_sources})
  target_include_directories(mendlet_zstd SYSTEM PUBLIC ${zstd_root}/include)
  target_compile_definitions(mendlet_zstd PRIVATE ZSTD_DISABLE_ASM=1 ZSTD_LEGACY_SUPPORT=0 ZSTD_NO_TRACE=1)
  target_compile_options(mendlet_zstd PRIVATE $<IF:$<C_COMPILER_ID:MSVC>,/w,-w>)  # not our code to keep warning-free
  set(MENDLET_ZSTD mendlet_zstd)
else()
  find_path(MENDLET_ZSTD_INCLUDE zstd.h REQUIRED)
  find_library(MENDLET_ZSTD zstd REQUIRED)
endif()

# The second form's reader in format/ unpacks with it; apply/ and pack/ have it through format/.
target_link_libraries(mendlet_format PUBLIC ${MENDLET_ZSTD})
if(MENDLET_ZSTD_INCLUDE)
  target_include_directories(mendlet_format SYSTEM PUBLIC ${MENDLET_ZSTD_INCLUDE})
endif()
