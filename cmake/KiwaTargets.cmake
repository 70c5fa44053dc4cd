# Every source folder is one library whose sources are the .cpp files in it, so adding a file needs
# no edit of a CMakeLists. A folder without sources yet becomes an interface library.
# With FOLDERS, the .cpp files of each listed subfolder as well (one library over a layered tree;
# the project root stays the include root).
function(kiwa_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;FOLDERS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(folder ${ARG_FOLDERS})
    file(GLOB folderSources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND sources ${folderSources})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# GoogleTest and the standard headers every test file includes, precompiled once for all test
# programs (kiwa_test_headers, made by kiwa_test_headers() before the test folders). A precompiled
# header serves only where the macros it saw are defined alike: the sound library's package defines
# _REENTRANT (a no-op of the C library today) for the programs that use it, so every test program
# and the headers define it.
set(kiwaTestHeaders <gtest/gtest.h> <gmock/gmock.h> <algorithm> <atomic> <chrono> <cstdint>
                    <cstring> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional>
                    <set> <sstream> <string> <string_view> <thread> <unordered_map> <vector>)
function(kiwa_test_headers)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/kiwa_test_headers.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled headers of the test programs.\n")
  add_library(kiwa_test_headers OBJECT ${source})
  target_link_libraries(kiwa_test_headers PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(kiwa_test_headers PRIVATE ${kiwaTestHeaders})
  target_compile_definitions(kiwa_test_headers PRIVATE _REENTRANT)
endfunction()

# One GoogleTest binary per test folder: every .cpp in the folder, linked with the given libraries.
# Files named *_helper_main.cpp are separate programs (started by tests that need a second process).
# OWN_HEADERS: the programs compile with other code-generation options than the shared precompiled
# headers (position-independent code, as Qt wants), so they precompile their own.
function(kiwa_test_folder name)
  cmake_parse_arguments(ARG "OWN_HEADERS" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_helper_main.cpp)
  if(helpers)
    list(REMOVE_ITEM sources ${helpers})
  endif()
  if(NOT sources)
    return()
  endif()
  foreach(helper ${helpers})
    get_filename_component(helperName ${helper} NAME_WE)
    string(REPLACE "_helper_main" "" helperName ${helperName})
    add_executable(${helperName} ${helper})
    target_link_libraries(${helperName} PRIVATE ${ARG_DEPS})
    list(APPEND helperTargets ${helperName})
  endforeach()
  add_executable(${name} ${sources} ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  # GoogleTest and the standard headers every test file includes are parsed once, not once per
  # file.
  if(ARG_OWN_HEADERS)
    target_precompile_headers(${name} PRIVATE ${kiwaTestHeaders})
  else()
    target_precompile_headers(${name} REUSE_FROM kiwa_test_headers)
    target_compile_definitions(${name} PRIVATE _REENTRANT)
  endif()
  # Helper programs are looked for where the programs of this folder are written: the folder's
  # build directory, or CMAKE_RUNTIME_OUTPUT_DIRECTORY where a parent folder sets one for several
  # test folders that share their helpers.
  if(CMAKE_RUNTIME_OUTPUT_DIRECTORY)
    set(binDir ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  else()
    set(binDir ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  target_compile_definitions(${name} PRIVATE KIWA_TEST_BIN_DIR="${binDir}")
  if(helperTargets)
    add_dependencies(${name} ${helperTargets})
  endif()
  # One ctest test per suite (cmake/KiwaTestSuites.cmake), listed when the program is linked. A
  # suite that spawns hundreds of sanitized child processes needs minutes on a loaded 2-core
  # machine: the limit catches hangs, not slowness.
  set(testsFile ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  set(includeFile ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  add_custom_command(
    TARGET ${name} POST_BUILD
    BYPRODUCTS ${testsFile}
    COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${name}>
            -D TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR} -D CTEST_FILE=${testsFile}
            -D TEST_TIMEOUT=900 -D DISCOVERY_TIMEOUT=60
            -P ${PROJECT_SOURCE_DIR}/cmake/KiwaTestSuites.cmake
    VERBATIM)
  file(WRITE ${includeFile}
       "if(EXISTS \"${testsFile}\")\n  include(\"${testsFile}\")\nelse()\n"
       "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${includeFile})
endfunction()
