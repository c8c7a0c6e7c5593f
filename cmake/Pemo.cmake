# The static libraries only name their objects (thin archives): copying
# every object into its archive took seconds per library even when every
# object came from the compiler cache, and the libraries are never installed
# nor used outside the build tree.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qc --thin <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> q --thin <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()

# The fuzz-check build (scripts/fuzz --build-only, run by .ci/run) proves
# that everything the fuzz targets use compiles with clang and its warnings.
# The dev and release builds already make the code of those units, so here
# they are only checked (-fsyntax-only, cmake/syntax_only) over a precompiled
# header: a third of the CPU the whole build took. Only the fuzz targets' own
# units are compiled whole.
option(PEMO_FUZZ_CHECK "Check the library units with -fsyntax-only; fuzz targets compiled, not linked" OFF)
if(PEMO_FUZZ_CHECK)
  set(CMAKE_C_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/syntax_only ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/syntax_only ${CCACHE_PROGRAM})
endif()

# Headers that nearly every unit parses (the JSON header reaches most of them
# through the notification centre; the tests add GoogleTest) are compiled once
# for the whole build and reused by every module and test program. Only for
# gcc's unoptimised builds, where gcc 12 does not warn falsely about array
# bounds as it does in some optimised units that include one, and for the
# fuzz-check build's syntax check, four fifths of whose time per unit was
# clang parsing these headers.
set(PEMO_USE_PCH OFF)
set(PEMO_PCH_EXT gch)
if(PEMO_FUZZ_CHECK)
  set(PEMO_PCH_EXT pch)
endif()
if((CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE STREQUAL "Debug") OR PEMO_FUZZ_CHECK)
  set(PEMO_USE_PCH ON)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/pemo_pch.cpp CONTENT "")
  add_library(pemo_pch OBJECT ${PROJECT_BINARY_DIR}/pemo_pch.cpp)
  # Named from the root, not by its absolute path: the generated wrapper that
  # includes it is hashed by the compiler cache, and an absolute path there
  # would give every clone of the project a cache of its own.
  target_include_directories(pemo_pch PRIVATE ${PROJECT_SOURCE_DIR})
  target_precompile_headers(pemo_pch PRIVATE <cmake/module_pch.h>)
  # What the header declares extern, for every unit that reuses it.
  add_library(pemo_json_instance STATIC ${PROJECT_SOURCE_DIR}/cmake/json_instance.cpp)
  target_precompile_headers(pemo_json_instance REUSE_FROM pemo_pch)
  if(PEMO_FUZZ)
    # Made before the top level adds this flag to every unit, which must
    # match the header's.
    target_compile_options(pemo_pch PRIVATE -fsanitize=fuzzer-no-link)
    target_compile_options(pemo_json_instance PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endif()

# A precompiled header is over 100 MB, and the compiler cache reads and hashes
# it for every unit that uses it: a second of CPU for each cache hit. Given a
# checksum file beside it (scripts/ccache-env turns that on), the cache hashes
# that instead. Every user of `pch_target` waits for its checksum
# (`${pch_target}_sum`), so that no unit is looked up by a stale one.
# clang's header (the fuzz check's) holds the absolute paths of what it read,
# so no two clones would share one sum; there the header's source stands for
# it (`header`, from the root): the check's result depends on the text of the
# headers alone, which the cache compares through each unit's list of them.
function(pemo_pch_checksum pch_target header)
  set(gch ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${pch_target}.dir/cmake_pch.hxx.${PEMO_PCH_EXT})
  set(in ${gch})
  if(PEMO_FUZZ_CHECK)
    set(in ${PROJECT_SOURCE_DIR}/${header})
  endif()
  add_custom_command(OUTPUT ${gch}.sum
    COMMAND ${CMAKE_COMMAND} -DIN=${in} -DOUT=${gch}.sum -P ${PROJECT_SOURCE_DIR}/cmake/checksum.cmake
    DEPENDS ${gch} ${PROJECT_SOURCE_DIR}/cmake/checksum.cmake
    VERBATIM)
  add_custom_target(${pch_target}_sum DEPENDS ${gch}.sum)
  add_dependencies(${pch_target}_sum ${pch_target})
endfunction()
if(PEMO_USE_PCH)
  pemo_pch_checksum(pemo_pch cmake/module_pch.h)
  add_dependencies(pemo_json_instance pemo_pch_sum)
endif()

# Headers are named by their path from the repository root
# ("platform/foundation/dispatch.h"), but a target's include path holds only
# its own folder (under build/include/<target>/, a link to the source folder)
# and, through its DEPS, the folders of the modules below it: an include that
# runs up or across a layer does not find its header.
function(pemo_include_root target folder)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${folder})
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${rel} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  # Made again at each configure, so a moved checkout does not keep a stale link.
  file(CREATE_LINK ${folder} ${root}/${rel} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# pemo_module(<target> [FOLDER <dir>] SOURCES ... [DEPS ...] [LAYERS rank...])
# A module is one library over one folder (default: the current one).
# LAYERS orders the module's folders, lowest first, each rank one folder or
# several separated by spaces ("login pets web"); the build then fails on an
# include that runs up or across them (cmake/check_layers.cmake).
function(pemo_module target)
  cmake_parse_arguments(M "" "FOLDER" "SOURCES;DEPS;LAYERS" ${ARGN})
  if(NOT M_FOLDER)
    set(M_FOLDER ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  pemo_batches(${target} sources ${M_SOURCES})
  add_library(${target} STATIC ${sources})
  pemo_include_root(${target} ${M_FOLDER})
  if(PEMO_USE_PCH)
    target_precompile_headers(${target} REUSE_FROM pemo_pch)
    add_dependencies(${target} pemo_pch_sum)
    target_link_libraries(${target} PUBLIC pemo_json_instance)
  endif()
  if(M_DEPS)
    target_link_libraries(${target} PUBLIC ${M_DEPS})
  endif()
  if(M_LAYERS)
    pemo_check_layers(${target} ${M_FOLDER} "${M_LAYERS}")
  endif()
endfunction()

# Runs the layer check before the module compiles, and again whenever a
# source it read (listed in its depfile), the order or the check changes.
function(pemo_check_layers target folder layers)
  file(RELATIVE_PATH prefix ${PROJECT_SOURCE_DIR} ${folder})
  list(JOIN layers "|" joined)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_layers.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DROOT=${folder} -DPREFIX=${prefix} "-DLAYERS=${joined}"
      -DSTAMP=${stamp} -DDEPFILE=${stamp}.d -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake ${CMAKE_CURRENT_LIST_FILE}
    DEPFILE ${stamp}.d
    COMMENT "Checking the order of ${prefix}'s folders"
    VERBATIM)
  add_custom_target(${target}_layers DEPENDS ${stamp})
  add_dependencies(${target} ${target}_layers)
endfunction()

# pemo_program_path(<target> <macro> <program>)
# Defines <macro> as the path of <program>'s file from <target>'s own folder,
# to be resolved against pf::executableDirectory(): an absolute path would
# reach the compiler and give every clone's objects a cache entry of their own.
function(pemo_program_path target macro program)
  target_compile_definitions(${target} PRIVATE
    ${macro}="$<PATH:RELATIVE_PATH,$<TARGET_FILE:${program}>,$<TARGET_FILE_DIR:${target}>>")
endfunction()

# Sources compile in batches of PEMO_BATCH, each batch one unit that
# includes its files: under the sanitizers at -O0 nearly two thirds of a
# test unit's time went to generating the code of the inline functions and
# templates it uses (GoogleTest's, the library's headers'), again in every
# unit, and a module's files share most of their headers too. From scratch,
# the dev build took 1,231 s of CPU with only the tests in batches (of eight)
# and 799 s with every module in batches of sixteen. Files of one batch
# share one unit, so a name that two of them keep in an anonymous namespace,
# a file-scope `using` or a macro must not clash: rename it, or list the file
# in PEMO_BATCH_ALONE (cmake/batch_alone.cmake) to compile it by itself.
set(PEMO_BATCH 16 CACHE STRING "Sources per compiled unit (1: each alone)")
include(${CMAKE_CURRENT_LIST_DIR}/batch_alone.cmake)

# pemo_batches(<target> <out-var> source...): the units that compile
# `source...`, in the order given. Sources made by the build and any but C++
# stay units of their own.
function(pemo_batches target out)
  set(units "")
  set(batch "")
  set(count 0)
  list(LENGTH ARGN left)
  foreach(source IN LISTS ARGN)
    math(EXPR left "${left} - 1")
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH from_root ${PROJECT_SOURCE_DIR} ${path})
    string(FIND ${path} ${PROJECT_BINARY_DIR}/ made)
    if(PEMO_BATCH LESS_EQUAL 1 OR NOT path MATCHES "\\.cpp$" OR from_root IN_LIST PEMO_BATCH_ALONE
       OR made EQUAL 0)
      list(APPEND units ${path})
    else()
      list(APPEND batch ${path})
    endif()
    list(LENGTH batch size)
    if(size GREATER_EQUAL PEMO_BATCH OR (left EQUAL 0 AND size GREATER 0))
      if(size EQUAL 1)
        list(APPEND units ${batch})
      else()
        # In the build's root and included by a path relative to it, so that
        # __FILE__ in a failure reads as it does for a unit of its own, and
        # the text the compiler cache hashes is the same in every clone.
        set(unit ${PROJECT_BINARY_DIR}/${target}.batch${count}.cpp)
        set(text "// Generated by pemo_batches (cmake/Pemo.cmake).\n")
        foreach(file IN LISTS batch)
          file(RELATIVE_PATH rel ${PROJECT_BINARY_DIR} ${file})
          string(APPEND text "#include \"${rel}\"\n")
        endforeach()
        # Written only when it changes: a new timestamp recompiles the batch.
        file(CONFIGURE OUTPUT ${unit} CONTENT "${text}" @ONLY)
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
          # gcc's warning for a class in a header whose base or member lives
          # in an anonymous namespace: here the "header" is a source file,
          # and its classes are in no other unit.
          set_source_files_properties(${unit} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
        endif()
        list(APPEND units ${unit})
        math(EXPR count "${count} + 1")
      endif()
      set(batch "")
    endif()
  endforeach()
  set(${out} ${units} PARENT_SCOPE)
endfunction()

# pemo_test(<target> SOURCES ... [DEPS ...] [SHARDS n] [LABELS kind...])
# One GoogleTest executable per module, with the shared test main. A process
# serves many cases: the program runs as <n> CTest tests (GoogleTest shards,
# default 1), so start-up under the sanitizers is paid once per shard, not
# once per case. Each shard writes its cases to test-results/ for the
# per-case summary that scripts/test prints.
# LABELS say what kind of program it is, for `ctest -L`: unit (the default),
# end-to-end (starts stand-ins or peer processes), screen (compares rendered
# screens with reference pictures), browser, chaos (cuts connections).
function(pemo_test target)
  cmake_parse_arguments(T "" "SHARDS" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT T_SHARDS)
    set(T_SHARDS 1)
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  pemo_batches(${target} sources ${T_SOURCES})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE pemo_test_main ${T_DEPS} GTest::gmock)
  if(PEMO_USE_PCH)
    target_precompile_headers(${target} REUSE_FROM pemo_test_pch)
    add_dependencies(${target} pemo_test_pch_sum)
    target_link_libraries(${target} PRIVATE pemo_json_instance)
  endif()
  math(EXPR last "${T_SHARDS} - 1")
  foreach(i RANGE ${last})
    if(T_SHARDS EQUAL 1)
      set(name ${target})
    else()
      set(name ${target}/${i})
    endif()
    add_test(NAME ${name}
      COMMAND ${target} --gtest_output=xml:${PROJECT_BINARY_DIR}/test-results/${target}.${i}.xml)
    set_tests_properties(${name} PROPERTIES
      LABELS "${T_LABELS}"
      ENVIRONMENT "PEMO_SOURCE_DIR=${PROJECT_SOURCE_DIR};GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${i}")
  endforeach()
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
  if(PEMO_FUZZ_CHECK)
    # The target's own unit is compiled whole; the units of the libraries
    # under it are only checked, so there is nothing to link.
    set_target_properties(${name} PROPERTIES
      CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}"
      RULE_LAUNCH_LINK "${PROJECT_SOURCE_DIR}/cmake/syntax_only --link")
  endif()
  pemo_include_root(${name} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${F_DEPS})
  set_property(GLOBAL APPEND PROPERTY PEMO_FUZZERS "${name} ${F_CORPUS}")
endfunction()
