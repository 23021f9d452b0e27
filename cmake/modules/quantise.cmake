# The quantise tool reproduces the rhythm golden corpus (the target is made by
# the tools loop; the generator expression resolves it at generate time).
add_test(NAME quantise_golden
         COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:quantise>
                 -DCASES=${PROJECT_SOURCE_DIR}/tests/rhythm/cases
                 -P ${PROJECT_SOURCE_DIR}/tools/quantise/check_golden.cmake)
