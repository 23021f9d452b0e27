# Runs build-score on a good note list (every output written, the dump equal
# to the golden one the tests keep, the MusicXML and MIDI files present) and
# on a malformed one (a message naming the file and line, a failing exit and
# no file written).  The tool runs from a folder without "Resources": it reads
# them beside itself; a copy of it with none beside it refuses, naming the
# path.  cmake -DTOOL=... -DLISTS=... -DGOLDEN=... -DWORK=... -P this
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

execute_process(COMMAND ${TOOL} --musicxml ${WORK}/good.xml --midi ${WORK}/good.mid
                        --dump ${WORK}/good.txt ${LISTS}/piano_violin.txt ${WORK}/good.opt
                WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "good note list: exit ${status}: ${errors}")
endif()
foreach(output good.opt good.xml good.mid good.txt)
  if(NOT EXISTS ${WORK}/${output})
    message(FATAL_ERROR "good note list: ${output} was not written")
  endif()
endforeach()
file(READ ${WORK}/good.txt dump)
# Page keys and data stamps come from the clock.
string(REGEX REPLACE "key -?[0-9]+ stored-key -?[0-9]+ stamp -?[0-9]+"
       "key * stored-key * stamp *" dump "${dump}")
file(READ ${GOLDEN} expected)
if(NOT dump STREQUAL expected)
  message(FATAL_ERROR "good note list: the dump differs from ${GOLDEN}")
endif()
# Read as hex: a text read stops its line at the NUL after the magic and can
# come back with a newline that is not in the file.
file(READ ${WORK}/good.opt header LIMIT 8 HEX)
string(HEX "Varoduzu" magic)
if(NOT header STREQUAL magic)
  message(FATAL_ERROR "good note list: good.opt is no score document")
endif()

execute_process(COMMAND ${TOOL} --musicxml ${WORK}/bad.xml --dump ${WORK}/bad.txt
                        ${LISTS}/malformed.txt ${WORK}/bad.opt
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(status EQUAL 0)
  message(FATAL_ERROR "malformed note list: exit 0")
endif()
if(NOT errors MATCHES "malformed.txt: line 4: ")
  message(FATAL_ERROR "malformed note list: the message names no file and line: ${errors}")
endif()
foreach(output bad.opt bad.xml bad.txt)
  if(EXISTS ${WORK}/${output})
    message(FATAL_ERROR "malformed note list: ${output} was written")
  endif()
endforeach()
if(NOT output STREQUAL "")
  message(FATAL_ERROR "malformed note list: a dump went to the output")
endif()

# Lists the score cannot hold whole: refused with the limit named, nothing
# written.
file(WRITE ${WORK}/many_bars.txt "track Violin bars 2500\nnote 0 0 C4 0 2 7\n")
file(WRITE ${WORK}/past_end.txt "track Violin bars 1\nnote 0 0 C4 0 2 7\nnote 0 0 D4 2 4 7\n")
file(WRITE ${WORK}/slow.txt "track Violin tempo 4\nnote 0 0 C4 0 60 7\n")
set(refusals many_bars past_end slow)
set(many_bars_message "line 1: bars 2500: a score holds at most 2047 bars")
set(past_end_message "line 3: the note ends at 4 s, after the last of the track's 1 bars")
set(slow_message "line 1: tempo 4: a score's tempo is 10 to 999")
foreach(name ${refusals})
  set(expected "${${name}_message}")
  execute_process(COMMAND ${TOOL} --musicxml ${WORK}/${name}.xml --midi ${WORK}/${name}.mid
                          --dump ${WORK}/${name}.dump ${WORK}/${name}.txt ${WORK}/${name}.opt
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(status EQUAL 0)
    message(FATAL_ERROR "${name}: exit 0")
  endif()
  string(FIND "${errors}" "${name}.txt: ${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name}: not refused as expected: ${errors}")
  endif()
  foreach(output opt xml mid dump)
    if(EXISTS ${WORK}/${name}.${output})
      message(FATAL_ERROR "${name}: ${name}.${output} was written")
    endif()
  endforeach()
endforeach()

file(MAKE_DIRECTORY ${WORK}/lone)
file(CREATE_LINK ${TOOL} ${WORK}/lone/build-score COPY_ON_ERROR)
execute_process(COMMAND ${WORK}/lone/build-score --musicxml ${WORK}/lone.xml
                        ${LISTS}/piano_violin.txt ${WORK}/lone.opt
                WORKING_DIRECTORY ${WORK}/lone
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(status EQUAL 0)
  message(FATAL_ERROR "no resources: exit 0")
endif()
if(NOT errors MATCHES "${WORK}/lone/Resources/GeneralMIDI.txt: ")
  message(FATAL_ERROR "no resources: the message names no path: ${errors}")
endif()
foreach(output lone.opt lone.xml)
  if(EXISTS ${WORK}/${output})
    message(FATAL_ERROR "no resources: ${output} was written")
  endif()
endforeach()
message(STATUS "build-score: good and malformed note lists and missing resources as expected")
