# The plug-in session's end-to-end test starts the program (the melvanta binary
# beside the test binary) as the plug-in's engine.
cmake_language(DEFER CALL add_dependencies devices_tests melvanta)
