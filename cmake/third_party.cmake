# Libraries that Debian has no MinGW build of: scripts/setup.sh fetches each one's Debian source
# package into build/third_party, and the cross build compiles it inside the build folder.
set(MENDLET_THIRD_PARTY_DIR ${CMAKE_SOURCE_DIR}/build/third_party CACHE PATH
    "Where scripts/setup.sh puts the sources of libraries Debian has no MinGW build of")

# Unpacks PACKAGE_*.orig.tar.* once into ${CMAKE_BINARY_DIR}/DIR/src (its top folder is
# TOP-something) and sets ROOT_VAR to ${CMAKE_BINARY_DIR}/DIR. MARKER, a file below src, tells
# that an earlier configure already unpacked it whole.
function(mendlet_unpack_source package dir top marker root_var)
  file(GLOB archive ${MENDLET_THIRD_PARTY_DIR}/${package}_*.orig.tar.*)
  list(FILTER archive EXCLUDE REGEX "\\.asc$")
  if(NOT archive)
    message(FATAL_ERROR "${package}'s source is not in ${MENDLET_THIRD_PARTY_DIR}: run scripts/setup.sh")
  endif()
  list(GET archive 0 archive)
  set(root ${CMAKE_BINARY_DIR}/${dir})
  if(NOT EXISTS ${root}/src/${marker})
    file(REMOVE_RECURSE ${root})
    file(ARCHIVE_EXTRACT INPUT ${archive} DESTINATION ${root}/extract)
    file(GLOB unpacked ${root}/extract/${top}-*)
    file(RENAME ${unpacked} ${root}/src)
  endif()
  set(${root_var} ${root} PARENT_SCOPE)
endfunction()
