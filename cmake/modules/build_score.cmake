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
