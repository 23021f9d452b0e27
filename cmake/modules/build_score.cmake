# The build-score tool on a good and a malformed note list (the target is made
# by the tools loop; the generator expression resolves it at generate time).
add_test(NAME build_score_tool
         COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:build-score>
                 -DLISTS=${PROJECT_SOURCE_DIR}/tests/scorebuild/notelists
                 -DGOLDEN=${PROJECT_SOURCE_DIR}/tests/scorebuild/golden/create_piano_violin.txt
                 -DWORK=${CMAKE_CURRENT_BINARY_DIR}/build_score_tool
                 -P ${PROJECT_SOURCE_DIR}/tools/build-score/check_tool.cmake)
# The corpus test of the score-construction tests runs the tool and transcribe;
# the targets are made after the modules are read.
cmake_language(DEFER CALL add_dependencies scorebuild_tests build-score transcribe)
# Its --rescore option: the note list built, read back and built again.
find_program(MELVANTA_PYTHON3 python3)
add_test(NAME build_score_rescore
         COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:build-score>
                 -DLISTS=${PROJECT_SOURCE_DIR}/tests/scorebuild/notelists
                 -DSCHEMA=${PROJECT_SOURCE_DIR}/tests/export/musicxml-2.0/musicxml.xsd
                 -DNOTES=${PROJECT_SOURCE_DIR}/tools/build-score/musicxml_notes.py
                 -DPYTHON=${MELVANTA_PYTHON3}
                 -DWORK=${CMAKE_CURRENT_BINARY_DIR}/build_score_rescore
                 -P ${PROJECT_SOURCE_DIR}/tools/build-score/check_rescore.cmake)
