# cmake -DROOT=<module folder> -DPREFIX=<its include path, e.g. app/core>
#       -DLAYERS=<ranks, lowest first, joined by "|"> [-DDEPFILE=<file> -DSTAMP=<file>]
#       -P check_layers.cmake
# The folders of one module are parts of one library, so no include path
# stops one from including another; this does. Each rank names one or more
# folders: a source may include its own folder and the folders of lower
# ranks only, never a folder above nor one beside it in its own rank. A
# source outside any ranked folder, or an include of an unranked folder of
# the module, is refused too, so a new folder gets its place. Each fault is
# named as file:line, as a compiler would.
foreach(var ROOT PREFIX LAYERS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_layers.cmake needs -D${var}=")
  endif()
endforeach()

string(REPLACE "|" ";" ranks "${LAYERS}")
set(rank 0)
foreach(entry IN LISTS ranks)
  string(REPLACE " " ";" folders "${entry}")
  foreach(folder IN LISTS folders)
    if(folder)
      set(rank_of_${folder} ${rank})
    endif()
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

string(REPLACE "." "\\." prefix_pattern "${PREFIX}")
file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/*.h ${ROOT}/*.cpp)
list(SORT sources)
set(faults "")
set(read "")
foreach(source IN LISTS sources)
  list(APPEND read ${ROOT}/${source})
  string(REGEX MATCH "^[^/]+" from "${source}")
  if(from STREQUAL source OR NOT DEFINED rank_of_${from})
    string(APPEND faults "\n${ROOT}/${source}:1: error: outside every folder of the layers")
    continue()
  endif()
  set(from_rank ${rank_of_${from}})

  file(READ ${ROOT}/${source} text)
  string(REGEX MATCHALL "(^|\n)[ \t]*#[ \t]*include[ \t]*[<\"]${prefix_pattern}/[^\">\n]*[\">]"
    includes "${text}")
  set(rest "${text}")
  set(line 1)
  foreach(include IN LISTS includes)
    # The line number: newlines before this include, counted from the last.
    string(FIND "${rest}" "${include}" at)
    string(SUBSTRING "${rest}" 0 ${at} before)
    string(LENGTH "${include}" length)
    math(EXPR after "${at} + ${length}")
    string(SUBSTRING "${rest}" ${after} -1 rest)
    string(REGEX MATCHALL "\n" newlines "${before}${include}")
    list(LENGTH newlines count)
    math(EXPR line "${line} + ${count}")

    string(STRIP "${include}" include)
    string(REGEX MATCH "[<\"]${prefix_pattern}/([^/\">]+)/" ignored "${include}")
    set(to "${CMAKE_MATCH_1}")
    if(to STREQUAL from)
      continue()
    endif()
    if(to STREQUAL "" OR NOT DEFINED rank_of_${to})
      string(APPEND faults "\n${ROOT}/${source}:${line}: error: ${include}: ${to} has no rank")
    elseif(rank_of_${to} EQUAL from_rank)
      string(APPEND faults "\n${ROOT}/${source}:${line}: error: ${include}: ${to} is beside ${from}")
    elseif(rank_of_${to} GREATER from_rank)
      string(APPEND faults "\n${ROOT}/${source}:${line}: error: ${include}: ${to} is above ${from}")
    endif()
  endforeach()
endforeach()

if(faults)
  # Unformatted, so that each fault stays one line an editor can jump to.
  string(SUBSTRING "${faults}" 1 -1 faults)
  message(NOTICE "${faults}")
  message(FATAL_ERROR "${PREFIX}: includes against the order of its folders (above)")
endif()
# The build runs this again when any source it read changes.
if(DEPFILE AND STAMP)
  list(TRANSFORM read REPLACE " " "\\\\ ")
  list(JOIN read " \\\n  " deps)
  file(WRITE ${DEPFILE} "${STAMP}: \\\n  ${deps}\n")
  file(TOUCH ${STAMP})
endif()
