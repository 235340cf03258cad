# Common flags for every target, and the helpers that turn a library folder
# (src/, tests/, tests/input/) into targets.

add_library(project_options INTERFACE)
target_compile_features(project_options INTERFACE cxx_std_23)
target_compile_options(project_options INTERFACE -Wall -Wextra -Werror)
# Every include names its library folder: "wallet/src/keys/phrase.hpp".
target_include_directories(project_options INTERFACE "${PROJECT_SOURCE_DIR}")
set(CMAKE_CXX_STANDARD 23)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Constant-time code combines booleans with & and | on purpose; libstdc++
  # 12's stable_sort calls a function that clang marks deprecated.
  target_compile_options(project_options INTERFACE -Wno-bitwise-instead-of-logical -Wno-deprecated-declarations)
endif()

if(VORLANE_SANITIZE)
  target_compile_options(project_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Line tables are all that the sanitizers' reports need; full debug
    # information doubled the objects' size and added to their build time.
    target_compile_options(project_options INTERFACE -gline-tables-only)
  endif()
  target_link_options(project_options INTERFACE -fsanitize=address,undefined)
endif()

if(VORLANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "The fuzz targets need clang (CXX=clang++-19)")
  endif()
  # Coverage for libFuzzer in every library; the targets link its driver.
  target_compile_options(project_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# vorlane_library(<name> DEPS <targets...>)
# A static library from every .cpp under <folder>/src.
function(vorlane_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC project_options ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE project_options ${ARG_DEPS})
  endif()
endfunction()

# vorlane_tests(<library> [DEPS <targets...>])
# <library>_tests from tests/**/*.cpp (outside tests/input), and
# <library>_input_tests from tests/input/**/*.cpp: the tests of code that reads
# outside input (files, node answers, user text). The sanitizer build runs only
# the latter, so keep them quick.
function(vorlane_tests lib)
  if(NOT VORLANE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE all_tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  set(unit_tests)
  set(input_tests)
  foreach(f IN LISTS all_tests)
    if(f MATCHES "/tests/input/")
      list(APPEND input_tests "${f}")
    else()
      list(APPEND unit_tests "${f}")
    endif()
  endforeach()
  if(unit_tests AND NOT VORLANE_SANITIZE)
    add_executable(${lib}_tests ${unit_tests})
    target_link_libraries(${lib}_tests PRIVATE ${lib} ${ARG_DEPS} test_support GTest::gtest_main GTest::gmock)
    gtest_discover_tests(${lib}_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit FIXTURES_REQUIRED sealed_run)
  endif()
  if(input_tests)
    add_executable(${lib}_input_tests ${input_tests})
    target_link_libraries(${lib}_input_tests PRIVATE ${lib} ${ARG_DEPS} test_support GTest::gtest_main GTest::gmock)
    gtest_discover_tests(${lib}_input_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS input
      FIXTURES_REQUIRED sealed_run)
  endif()
endfunction()

# vorlane_seal_tests()
# Every test that add_test registered in the calling folder so far requires
# the sealed run (cmake/VorlaneSealedTestRun.cmake), so that its check of the
# user's folders runs after them. Called at the end of each folder's list.
function(vorlane_seal_tests)
  if(NOT VORLANE_BUILD_TESTS)
    return()
  endif()
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    set_property(TEST "${test}" APPEND PROPERTY FIXTURES_REQUIRED sealed_run)
  endforeach()
endfunction()
