# Helpers every folder uses, so libraries, programs and tests are built one way.

# Two shared precompiled headers: the standard library alone, and the standard library with json.
# Targets reuse them instead of compiling their own, which keeps a clean build short on two cores.
add_library(tv_pch_std OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch_std.cpp)
target_precompile_headers(tv_pch_std PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch_std.h)
add_library(tv_pch_json OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch_json.cpp)
target_precompile_headers(tv_pch_json PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch_json.h)
target_link_libraries(tv_pch_json PRIVATE nlohmann_json::nlohmann_json)
# The json code cmake/json_instances.h keeps out of every other unit, compiled once; every target built
# with the json or the test header links it.
add_library(tv_json STATIC ${CMAKE_SOURCE_DIR}/cmake/json_instances.cpp)
target_link_libraries(tv_json PUBLIC nlohmann_json::nlohmann_json)
# The test programs' own sources (and their shared header) are compiled by clang when it is there: see
# cmake/test_compiler.sh. Not in a sanitizer build, whose runtimes differ between the two compilers.
set(tavonel_test_launcher "")
if(TAVONEL_TESTS AND NOT TAVONEL_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  find_program(TAVONEL_TEST_CLANG clang++)
  if(TAVONEL_TEST_CLANG)
    set(tavonel_test_launcher ${CMAKE_SOURCE_DIR}/cmake/test_compiler.sh)
    if(CCACHE_PROGRAM)
      set(tavonel_test_launcher ${TAVONEL_CCACHE_ENV} ${tavonel_test_launcher} --ccache=${CCACHE_PROGRAM})
    endif()
  endif()
endif()
# Where only line tables are kept (CI), the tests' own code keeps none: a failing case names its file and
# line itself, and the crash reports' frames come from the programs, which keep theirs. A tenth less
# compile time for the tests.
set(tavonel_test_debug "")
if(TAVONEL_DEBUG_LINES_ONLY)
  set(tavonel_test_debug -g0)
endif()
# A third for the test programs, with GoogleTest: without it every test file parses gtest and json
# afresh, which was about half of a test file's compile time. Test programs are executables, so it
# is compiled position-independent as an executable (-fPIE), or the compiler would not use it.
if(TAVONEL_TESTS)
  add_library(tv_pch_test OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch_test.cpp)
  target_precompile_headers(tv_pch_test PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch_test.h)
  target_link_libraries(tv_pch_test PRIVATE nlohmann_json::nlohmann_json GTest::gtest)
  # Compiled at the test programs' own optimisation level, or they could not use it.
  target_compile_options(tv_pch_test PRIVATE -fPIE ${TAVONEL_TEST_OPT} ${tavonel_test_debug})
  if(tavonel_test_launcher)
    set_target_properties(tv_pch_test PROPERTIES CXX_COMPILER_LAUNCHER "${tavonel_test_launcher}")
  endif()
endif()

# tavonel_library(name [JSON] SOURCES ... [LIBS ...])
#   One static library per subsystem; includes resolve from native/. With TAVONEL_LIBRARY_UNITY a file
#   whose system headers' macros would reach its unit's other files keeps out of the units with the
#   source property SKIP_UNITY_BUILD_INCLUSION.
function(tavonel_library name)
  cmake_parse_arguments(A "JSON" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS} Threads::Threads)
  if(A_JSON)
    target_link_libraries(${name} PUBLIC nlohmann_json::nlohmann_json tv_json)
    target_precompile_headers(${name} REUSE_FROM tv_pch_json)
  else()
    target_precompile_headers(${name} REUSE_FROM tv_pch_std)
  endif()
  if(TAVONEL_LIBRARY_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TAVONEL_LIBRARY_UNITY_BATCH})
    # GCC takes a source included into a unit for a header, and warns of every class there with a member
    # of a type from the file's anonymous namespace, as if the class could be defined in several files.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# tavonel_assets(target FOR dependent TO folder FILES ...)
#   Shipped files copied beside the programs (bin/<folder>), where the running programs look for
#   them, again whenever one changes; `target` is built with everything and before `dependent`.
function(tavonel_assets target)
  cmake_parse_arguments(A "" "FOR;TO" "FILES" ${ARGN})
  set(outs)
  foreach(src ${A_FILES})
    get_filename_component(name ${src} NAME)
    set(out ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${A_TO}/${name})
    add_custom_command(OUTPUT ${out} COMMAND ${CMAKE_COMMAND} -E copy_if_different ${src} ${out} DEPENDS ${src})
    list(APPEND outs ${out})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outs})
  add_dependencies(${A_FOR} ${target})
  # The running programs read them: scripts/run.sh builds them (tavonel-run, native/CMakeLists.txt).
  set_property(GLOBAL APPEND PROPERTY TAVONEL_RUN_TARGETS ${target})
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

# tavonel_test(name [NO_UNITY] [OWN_WINDOW] SOURCES ... [LIBS ...] [PROPERTIES ...] [NEEDS target ...])
#   A GoogleTest suite; each case becomes a CTest test. The tests run with bin/ as their folder
#   of programs, so a test finds tavonel-engine and the other programs beside itself; NEEDS names
#   the programs (or other targets) it runs, built before it.
#   NO_UNITY compiles each file alone, for a suite whose files still share a helper's name.
#   OWN_WINDOW: the suite makes its own window and GL context under a private X server (SDL2, OpenGL).
function(tavonel_test name)
  if(NOT TAVONEL_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "JSON;NO_UNITY;OWN_WINDOW" "" "SOURCES;LIBS;PROPERTIES;NEEDS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  if(A_NEEDS)
    add_dependencies(${name} ${A_NEEDS})
  endif()
  if(A_OWN_WINDOW)
    pkg_check_modules(own_window_sdl2 REQUIRED sdl2)
    find_package(OpenGL REQUIRED)
    target_include_directories(${name} PRIVATE ${own_window_sdl2_INCLUDE_DIRS})
    target_link_libraries(${name} PRIVATE ${own_window_sdl2_LINK_LIBRARIES} OpenGL::GL)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  # json comes with the shared header whether or not the suite asks for it.
  target_link_libraries(${name} PRIVATE nlohmann_json::nlohmann_json tv_json)
  target_precompile_headers(${name} REUSE_FROM tv_pch_test)
  # The code under test comes from its libraries, built like the programs; the test's own code is
  # built at TAVONEL_TEST_OPT, unoptimised, which is most of a clean build's saving.
  target_compile_options(${name} PRIVATE ${TAVONEL_TEST_OPT} ${tavonel_test_debug})
  if(tavonel_test_launcher)
    set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER "${tavonel_test_launcher}")
  endif()
  if(TAVONEL_TEST_UNITY AND NOT A_NO_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TAVONEL_TEST_UNITY_BATCH})
    # As for the libraries' units: GCC (a sanitizer build's tests) takes the included sources for headers.
    if(NOT tavonel_test_launcher AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  if(TAVONEL_LLD_PROGRAM)
    target_link_options(${name} PRIVATE -fuse-ld=lld)
  endif()
  # Where only line tables are kept (CI), the test programs drop even those from the libraries they link:
  # two hundred programs each carrying the same libraries' tables took three quarters of a CI build's
  # disk, on machines that have run out of it. No test reads a test program's own lines.
  if(TAVONEL_DEBUG_LINES_ONLY)
    target_link_options(${name} PRIVATE -Wl,--strip-debug)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ${A_PROPERTIES})
  # Once CTest has the suite's cases, each takes its processors from the "cpu" pool, or a place in the
  # "waits" pool if it is one that mostly waits (scripts/test_slots.sh hands CTest both pools).
  set(cpu 1)
  list(FIND A_PROPERTIES PROCESSORS at)
  if(at GREATER -1)
    math(EXPR at "${at} + 1")
    list(GET A_PROPERTIES ${at} cpu)
  endif()
  set(slots ${CMAKE_CURRENT_BINARY_DIR}/${name}_slots.cmake)
  file(WRITE ${slots} "set(tavonel_slots_cases \"\${${name}_TESTS}\")\nset(tavonel_slots_cpu ${cpu})\n"
                      "include(\"${CMAKE_SOURCE_DIR}/cmake/test_slots.cmake\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${slots})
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
  # A program like the others, with the fuzzer's own entry and the sanitizers.
  tavonel_program(${name} ${ARGN})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
endfunction()

# tavonel_feature(name NAMESPACE ns SOURCES ... [LIBS ...] [AFTER feature ...] [FIXTURE])
#   A feature of the main program: the library tv_<name>_feature with the folder's feature.cpp, whose
#   `tavonel::<ns>::install(host::FeatureHost&)` the program calls at start (feature.h beside it). Steps
#   of one phase run in install order: AFTER names the features whose install must come first. The build
#   lists every feature it finds, so a new feature is its own folder and nothing else. A FIXTURE is a
#   feature the tests keep to show that: it is installed by a test's list of installs, never the program's.
function(tavonel_feature name)
  cmake_parse_arguments(A "FIXTURE" "NAMESPACE" "SOURCES;LIBS;AFTER" ${ARGN})
  if(NOT A_NAMESPACE)
    message(FATAL_ERROR "feature ${name}: NAMESPACE is missing")
  endif()
  tavonel_library(tv_${name}_feature JSON SOURCES ${A_SOURCES} LIBS ${A_LIBS} tv_host)
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  get_property(known GLOBAL PROPERTY TAVONEL_FEATURES)
  if(name IN_LIST known)
    message(FATAL_ERROR "feature ${name} is declared twice (${folder})")
  endif()
  set_property(GLOBAL APPEND PROPERTY TAVONEL_FEATURES ${name})
  set_property(GLOBAL PROPERTY TAVONEL_FEATURE_${name}_HEADER "${folder}/feature.h")
  set_property(GLOBAL PROPERTY TAVONEL_FEATURE_${name}_NAMESPACE "${A_NAMESPACE}")
  set_property(GLOBAL PROPERTY TAVONEL_FEATURE_${name}_AFTER "${A_AFTER}")
  set_property(GLOBAL PROPERTY TAVONEL_FEATURE_${name}_FIXTURE ${A_FIXTURE})
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/feature_order.cmake)

# Writes the list of feature installs, `tavonel::installFeatures`, for `target` and links their
# libraries into it; run once every folder has been read (cmake_language(DEFER)). The program's list
# holds every feature but the fixtures; WITH_FIXTURES, a test's, holds the fixtures too.
function(tavonel_install_features target)
  cmake_parse_arguments(A "WITH_FIXTURES" "" "" ${ARGN})
  tavonel_feature_order(order)
  set(includes "")
  set(calls "")
  set(libs "")
  foreach(f ${order})
    get_property(fixture GLOBAL PROPERTY TAVONEL_FEATURE_${f}_FIXTURE)
    if(fixture AND NOT A_WITH_FIXTURES)
      continue()
    endif()
    get_property(header GLOBAL PROPERTY TAVONEL_FEATURE_${f}_HEADER)
    get_property(ns GLOBAL PROPERTY TAVONEL_FEATURE_${f}_NAMESPACE)
    string(APPEND includes "#include \"${header}\"\n")
    string(APPEND calls "  ${ns}::install(host);\n")
    list(APPEND libs tv_${f}_feature)
  endforeach()
  set(text "// Made by the build from the feature folders (tavonel_feature in their CMakeLists.txt).\n")
  string(APPEND text "#include \"app/host/host.h\"\n${includes}\nnamespace tavonel {\n\n")
  string(APPEND text "void installFeatures(host::FeatureHost& host) {\n${calls}}\n\n}  // namespace tavonel\n")
  if(target STREQUAL "tavonel")
    set(file ${CMAKE_BINARY_DIR}/generated/features.cpp)
  else()
    set(file ${CMAKE_BINARY_DIR}/generated/${target}_features.cpp)
  endif()
  if(EXISTS ${file})
    file(READ ${file} old)
  else()
    set(old "")
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${file} "${text}")
  endif()
  target_sources(${target} PRIVATE ${file})
  target_link_libraries(${target} PRIVATE ${libs})
endfunction()
