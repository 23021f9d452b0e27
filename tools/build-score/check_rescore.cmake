# build-score --rescore: a score built from a note list is read back, every
# staff and voice turned into tracks again and the score built anew; both
# MusicXML exports must pass the MusicXML 2.0 schema and list the same notes
# (part, measure, staff, voice, pitch, length).
# cmake -DTOOL=... -DLISTS=... -DSCHEMA=... -DNOTES=... -DPYTHON=... -DWORK=... -P this
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

execute_process(COMMAND ${TOOL} --musicxml ${WORK}/built.xml --dump ${WORK}/built.txt
                        ${LISTS}/piano_violin.txt ${WORK}/built.opt
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "build: exit ${status}: ${errors}")
endif()
execute_process(COMMAND ${TOOL} --rescore --musicxml ${WORK}/rescored.xml
                        --dump ${WORK}/rescored.txt ${WORK}/built.opt ${WORK}/rescored.opt
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "rescore: exit ${status}: ${errors}")
endif()

foreach(export built rescored)
  execute_process(COMMAND xmllint --nonet --noout --schema ${SCHEMA} ${WORK}/${export}.xml
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${export}.xml fails the schema: ${errors}")
  endif()
  execute_process(COMMAND ${PYTHON} ${NOTES} ${WORK}/${export}.xml
                  RESULT_VARIABLE status OUTPUT_VARIABLE ${export}_notes ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${export}.xml cannot be read: ${errors}")
  endif()
endforeach()
# 31 notes: the chords of the list, head by head.
string(REGEX MATCHALL "\n" lines "${built_notes}")
list(LENGTH lines count)
if(count LESS 30)
  message(FATAL_ERROR "built.xml holds too few notes:\n${built_notes}")
endif()
if(NOT built_notes STREQUAL rescored_notes)
  message(FATAL_ERROR "the rescored notes differ:\nbuilt:\n${built_notes}\nrescored:\n${rescored_notes}")
endif()

# A file that is no score document is refused and nothing is written.
file(WRITE ${WORK}/not_a_score.opt "not a score")
execute_process(COMMAND ${TOOL} --rescore ${WORK}/not_a_score.opt ${WORK}/none.opt
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(status EQUAL 0 OR EXISTS ${WORK}/none.opt)
  message(FATAL_ERROR "a file that is no score was rescored: ${errors}")
endif()
