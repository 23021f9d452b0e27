# Runs build-score on a good note list (every output written, the dump equal
# to the golden one the tests keep, the MusicXML and MIDI files present) and
# on a malformed one (a message naming the file and line, a failing exit and
# no file written).  cmake -DTOOL=... -DLISTS=... -DGOLDEN=... -DWORK=... -P this
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

execute_process(COMMAND ${TOOL} --musicxml ${WORK}/good.xml --midi ${WORK}/good.mid
                        --dump ${WORK}/good.txt ${LISTS}/piano_violin.txt ${WORK}/good.opt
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
file(READ ${WORK}/good.opt header LIMIT 8)
if(NOT header STREQUAL "Varoduzu")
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
message(STATUS "build-score: good and malformed note lists as expected")
