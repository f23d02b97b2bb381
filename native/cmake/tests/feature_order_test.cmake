cmake_minimum_required(VERSION 3.25)
# The features' install order, run as `cmake -DCASE=<case> -P feature_order_test.cmake`:
#   order    constraints put each feature after those it names, ties by name
#   loop     a loop stops with the features in it
#   unknown  a name that is not a feature stops
include(${CMAKE_CURRENT_LIST_DIR}/../feature_order.cmake)

function(feature name)
  set_property(GLOBAL APPEND PROPERTY TAVONEL_FEATURES ${name})
  set_property(GLOBAL PROPERTY TAVONEL_FEATURE_${name}_AFTER "${ARGN}")
endfunction()

if(CASE STREQUAL "order")
  feature(sound)
  feature(playout calls)
  feature(calls)
  feature(scheduler playout)
  feature(squeeze playout)
  feature(accounts streaming)
  feature(streaming)
  tavonel_feature_order(order)
  # accounts waits for streaming; everything else falls in by name once what it names is placed
  set(expected calls playout scheduler sound squeeze streaming accounts)
  if(NOT order STREQUAL expected)
    message(FATAL_ERROR "order: ${order}, expected ${expected}")
  endif()
elseif(CASE STREQUAL "loop")
  feature(a c)
  feature(b a)
  feature(c b)
  feature(d)
  tavonel_feature_order(order)
elseif(CASE STREQUAL "unknown")
  feature(a nowhere)
  tavonel_feature_order(order)
else()
  message(FATAL_ERROR "no case ${CASE}")
endif()
