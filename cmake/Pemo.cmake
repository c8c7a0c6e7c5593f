# pemo_module(<target> SOURCES ... [DEPS ...])
# A module is one library; every module sees headers by their path from the
# repository root ("platform/foundation/dispatch.h").
function(pemo_module target)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${target} STATIC ${M_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  if(M_DEPS)
    target_link_libraries(${target} PUBLIC ${M_DEPS})
  endif()
endfunction()

# pemo_test(<target> SOURCES ... [DEPS ...])
# One GoogleTest executable per module, with the shared test main.
function(pemo_test target)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE pemo_test_main ${T_DEPS} GTest::gmock)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "PEMO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
