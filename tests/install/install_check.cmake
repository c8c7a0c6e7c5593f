# cmake -DBUILD_DIR=... -DPREFIX=... -DBINDIR=... -DRESOURCES_DIR=... -P install_check.cmake
# A prefix of this run's own: two runs of the build's tests at once would
# otherwise install over each other.
string(RANDOM LENGTH 8 run)
set(PREFIX ${PREFIX}-${run})
file(REMOVE_RECURSE ${PREFIX})
foreach(component "" install_check)
  set(args --install ${BUILD_DIR} --prefix ${PREFIX})
  if(component)
    list(APPEND args --component ${component})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} ${args} OUTPUT_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "install ${component} failed: ${rc}")
  endif()
endforeach()

foreach(program pemo sandbox pemo_owner cutting_proxy)
  if(NOT EXISTS ${PREFIX}/${BINDIR}/${program})
    message(FATAL_ERROR "not installed: ${BINDIR}/${program}")
  endif()
endforeach()

# Without the variables that point at the source tree, as a user runs it.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=PEMO_RESOURCES --unset=PEMO_SOURCE_DIR
          ${PREFIX}/${BINDIR}/pemo_resources_check
  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed program found no scene table in '${found}'")
endif()
if(NOT found STREQUAL "${PREFIX}/${RESOURCES_DIR}")
  message(FATAL_ERROR "the installed program reads '${found}', not '${PREFIX}/${RESOURCES_DIR}'")
endif()
message(STATUS "installed resources found at ${found}")
# The installed programs are large under the sanitizers.
file(REMOVE_RECURSE ${PREFIX})
