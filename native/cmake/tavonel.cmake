# Helpers every folder uses, so libraries, programs and tests are built one way.

# Two shared precompiled headers: the standard library alone, and the standard library with json.
# Targets reuse them instead of compiling their own, which keeps a clean build short on two cores.
add_library(tv_pch_std OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch_std.cpp)
target_precompile_headers(tv_pch_std PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch_std.h)
add_library(tv_pch_json OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch_json.cpp)
target_precompile_headers(tv_pch_json PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch_json.h)
target_link_libraries(tv_pch_json PRIVATE nlohmann_json::nlohmann_json)
# A third for the test programs, with GoogleTest: without it every test file parses gtest and json
# afresh, which was about half of a test file's compile time. Test programs are executables, so it
# is compiled position-independent as an executable (-fPIE), or the compiler would not use it.
if(TAVONEL_TESTS)
  add_library(tv_pch_test OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch_test.cpp)
  target_precompile_headers(tv_pch_test PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch_test.h)
  target_link_libraries(tv_pch_test PRIVATE nlohmann_json::nlohmann_json GTest::gtest)
  # Compiled at the test programs' own optimisation level, or they could not use it.
  target_compile_options(tv_pch_test PRIVATE -fPIE ${TAVONEL_TEST_OPT})
endif()

# tavonel_library(name [JSON] SOURCES ... [LIBS ...])
#   One static library per subsystem; includes resolve from native/.
function(tavonel_library name)
  cmake_parse_arguments(A "JSON" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS} Threads::Threads)
  if(A_JSON)
    target_link_libraries(${name} PUBLIC nlohmann_json::nlohmann_json)
    target_precompile_headers(${name} REUSE_FROM tv_pch_json)
  else()
    target_precompile_headers(${name} REUSE_FROM tv_pch_std)
  endif()
endfunction()

# tavonel_program(name [JSON] SOURCES ... [LIBS ...])
#   Programs are a file or two over their libraries, so they take no precompiled header.
function(tavonel_program name)
  cmake_parse_arguments(A "JSON" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS} Threads::Threads)
  if(A_JSON)
    target_link_libraries(${name} PRIVATE nlohmann_json::nlohmann_json)
  endif()
endfunction()

# tavonel_test(name [NO_UNITY] SOURCES ... [LIBS ...] [PROPERTIES ...])
#   A GoogleTest suite; each case becomes a CTest test. The tests run with bin/ as their folder
#   of programs, so a test finds tavonel-engine and the other programs beside itself.
#   NO_UNITY compiles each file alone, for a suite whose files still share a helper's name.
function(tavonel_test name)
  if(NOT TAVONEL_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "JSON;NO_UNITY" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  # json comes with the shared header whether or not the suite asks for it.
  target_link_libraries(${name} PRIVATE nlohmann_json::nlohmann_json)
  target_precompile_headers(${name} REUSE_FROM tv_pch_test)
  # The code under test comes from its libraries, built like the programs; the test's own code
  # compiles about a third faster at -O1, which is most of a clean build.
  target_compile_options(${name} PRIVATE ${TAVONEL_TEST_OPT})
  if(TAVONEL_TEST_UNITY AND NOT A_NO_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TAVONEL_TEST_UNITY_BATCH})
  endif()
  if(TAVONEL_LLD_PROGRAM)
    target_link_options(${name} PRIVATE -fuse-ld=lld)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ${A_PROPERTIES})
endfunction()

# Adds every subfolder of the calling folder that has a CMakeLists.txt, at any depth below it,
# so a new area only adds its own folder. Such folders do not add their own subfolders.
function(tavonel_add_subfolders)
  file(GLOB_RECURSE lists RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(f ${lists})
    get_filename_component(d ${f} DIRECTORY)
    add_subdirectory(${d})
  endforeach()
endfunction()

# tavonel_fuzzer(name [JSON] SOURCES ... [LIBS ...])
#   A libFuzzer harness beside the reader it drives, built only with TAVONEL_FUZZ (scripts/fuzz.sh).
function(tavonel_fuzzer name)
  if(NOT TAVONEL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "JSON" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS} Threads::Threads)
  if(A_JSON)
    target_link_libraries(${name} PRIVATE nlohmann_json::nlohmann_json)
  endif()
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
endfunction()
