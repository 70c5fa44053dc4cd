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

# One GoogleTest binary per test folder: every .cpp in the folder, linked with the given libraries.
# Files named *_helper_main.cpp are separate programs (started by tests that need a second process).
function(kiwa_test_folder name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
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
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  # GoogleTest and the standard headers every test file includes are parsed once per test
  # program instead of once per file.
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h> <algorithm> <atomic>
                            <chrono> <cstdint> <cstring> <filesystem> <fstream> <functional> <map>
                            <memory> <mutex> <optional> <set> <sstream> <string> <string_view>
                            <thread> <unordered_map> <vector>)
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
  # A test that spawns hundreds of sanitized child processes needs minutes on a loaded 2-core
  # machine: the limit catches hangs, not slowness.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 900)
endfunction()
