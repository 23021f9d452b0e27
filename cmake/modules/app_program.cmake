# The shell's tests also start the program itself (the melvanta binary beside
# them); the target is made after the modules are read.
cmake_language(DEFER CALL add_dependencies app_tests melvanta)
