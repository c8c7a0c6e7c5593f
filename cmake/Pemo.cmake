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

# pemo_fuzzer(<name> SOURCE <file> CORPUS <folder from the root> DEPS ...)
# A libFuzzer program from a PEMO_FUZZ_TARGET source, in the fuzz preset
# only; the same source also joins its module's test program, which replays
# the corpus. scripts/fuzz finds the programs and corpora in fuzzers.txt.
function(pemo_fuzzer name)
  cmake_parse_arguments(F "" "SOURCE;CORPUS" "DEPS" ${ARGN})
  if(NOT PEMO_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCE})
  target_compile_definitions(${name} PRIVATE PEMO_FUZZER)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${F_DEPS})
  set_property(GLOBAL APPEND PROPERTY PEMO_FUZZERS "${name} ${F_CORPUS}")
endfunction()
