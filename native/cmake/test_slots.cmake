# Runs inside CTest, after a test program's cases were discovered (tavonel_test).
# A case that spends its time waiting (a time-out, a server answering late) holds no processor: it
# takes a place in the "waits" pool and runs beside the others, so on a machine of two cores a
# 30-second time-out costs no core for 30 seconds. Every other case takes its processors from "cpu".
# Without a resource file (plain `ctest`), CTest ignores both pools.
if(NOT DEFINED tavonel_waiting_cases)
  file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../../.ci/waiting-tests.txt" tavonel_waiting_cases REGEX "^[^#]")
endif()
# A case may ask for more processors than the machine gives the suite: it then takes all of them.
set(cpu ${tavonel_slots_cpu})
if(DEFINED ENV{TAVONEL_TEST_CORES} AND cpu GREATER "$ENV{TAVONEL_TEST_CORES}")
  set(cpu "$ENV{TAVONEL_TEST_CORES}")
endif()
foreach(case IN LISTS tavonel_slots_cases)
  list(FIND tavonel_waiting_cases "${case}" at)
  if(at GREATER -1)
    set_tests_properties("${case}" PROPERTIES RESOURCE_GROUPS "waits:1")
  else()
    set_tests_properties("${case}" PROPERTIES RESOURCE_GROUPS "cpu:${cpu}")
  endif()
endforeach()
