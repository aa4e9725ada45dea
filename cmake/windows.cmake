# The Win32 program, its in-process tests and the end-to-end driver.
enable_language(RC)

# Link statically so that the exe imports only system DLLs. The manifest comes from our own
# resource file, so MSVC's linker must not add one of its own.
if(MSVC)
  set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
  add_link_options(/MANIFEST:NO)
else()
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)

# The program: its entry point and the resources, with the version from the project.
configure_file(${CMAKE_SOURCE_DIR}/res/mendlet.manifest.in ${CMAKE_BINARY_DIR}/res/mendlet.manifest @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/res/version_info.h.in ${CMAKE_BINARY_DIR}/res/version_info.h @ONLY)
set(rc_sources ${CMAKE_SOURCE_DIR}/res/mendlet.rc)
set_property(SOURCE ${rc_sources} APPEND PROPERTY OBJECT_DEPENDS
  ${CMAKE_BINARY_DIR}/res/mendlet.manifest ${CMAKE_BINARY_DIR}/res/version_info.h)
file(GLOB main_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/main/*.cpp)
add_executable(mendlet WIN32 ${main_sources} ${rc_sources})
target_link_libraries(mendlet PRIVATE mendlet_main)
target_include_directories(mendlet PRIVATE ${CMAKE_BINARY_DIR}/res ${CMAKE_SOURCE_DIR}/res)
# A publisher's build: only media signed with this key (minisign's base64 line) are applied.
set(MENDLET_PUBLISHER_KEY "" CACHE STRING "The publisher's public key, minisign's base64 line; empty: signatures are not required")
if(MENDLET_PUBLISHER_KEY)
  if(NOT MENDLET_PUBLISHER_KEY MATCHES "^[A-Za-z0-9+/]+=*$")
    message(FATAL_ERROR "MENDLET_PUBLISHER_KEY is not a base64 line")
  endif()
  target_compile_definitions(mendlet PRIVATE MENDLET_PUBLISHER_KEY="${MENDLET_PUBLISHER_KEY}")
endif()

# End-to-end driver: walks the real windows of mendlet.exe from another process.
file(GLOB driver_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*_win.cpp)
list(FILTER driver_sources EXCLUDE REGEX "/(holder|planted_dll)_win\\.cpp$")
if(driver_sources)
  add_executable(e2e_driver ${driver_sources})
  target_link_libraries(e2e_driver PRIVATE mendlet_core user32 gdi32 comctl32 advapi32 kernel32)
endif()
# Its helper: another program that holds a game file open, or locks the record's key.
if(EXISTS ${CMAKE_SOURCE_DIR}/tests/e2e/holder_win.cpp)
  add_executable(e2e_holder ${CMAKE_SOURCE_DIR}/tests/e2e/holder_win.cpp)
  target_link_libraries(e2e_holder PRIVATE mendlet_core advapi32 kernel32)
endif()

# A DLL planted beside the program under a system DLL's name, which must never be loaded.
if(EXISTS ${CMAKE_SOURCE_DIR}/tests/e2e/planted_dll_win.cpp)
  add_library(e2e_planted SHARED ${CMAKE_SOURCE_DIR}/tests/e2e/planted_dll_win.cpp)
  set_target_properties(e2e_planted PROPERTIES PREFIX "")
  target_link_libraries(e2e_planted PRIVATE mendlet_core kernel32)
endif()

# In-process Win32 tests, cross-compiled GoogleTest; they run under Wine. One executable per
# folder of tests/win32.
file(GLOB win32_test_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/win32/*)
set(MENDLET_GOOGLETEST_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the Win32 tests")
if(win32_test_dirs AND EXISTS ${MENDLET_GOOGLETEST_DIR}/CMakeLists.txt)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${MENDLET_GOOGLETEST_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest's own sources are not ours to keep warning-free.
  foreach(target gtest gtest_main)
    target_compile_options(${target} PRIVATE $<IF:$<CXX_COMPILER_ID:MSVC>,/w,-w>)
  endforeach()
  foreach(dir IN LISTS win32_test_dirs)
    get_filename_component(name ${dir} NAME)
    file(GLOB test_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(NOT IS_DIRECTORY ${dir} OR NOT test_sources)
      continue()
    endif()
    add_executable(test_win32_${name} ${test_sources})
    target_link_libraries(test_win32_${name} PRIVATE mendlet_logic gtest gtest_main)
    target_include_directories(test_win32_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/win32 ${CMAKE_SOURCE_DIR}/tests/unit)
  endforeach()
  # The file-system table that tests/unit runs against the double: here against Windows.
  if(TARGET test_win32_platform)
    target_sources(test_win32_platform PRIVATE ${CMAKE_SOURCE_DIR}/tests/shared/file_system_cases.cpp)
    target_include_directories(test_win32_platform PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  endif()
endif()

# bench/wine_game.sh's baseline: a durable copy of the files an update writes. Built only when
# asked for (--target durable_copy).
add_executable(durable_copy EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/win32/durable_copy_win.cpp)
target_link_libraries(durable_copy PRIVATE shell32 kernel32)
