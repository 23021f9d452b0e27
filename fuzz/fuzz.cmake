# Fuzz targets, one per reader of outside input (fuzz/targets/<name>.cpp).
# Normal and sanitizer builds link them all into fuzz_replay and replay each
# corpus folder (fuzz/corpus/<name>/) as a test.  MELVANTA_LIBFUZZER (clang,
# scripts/fuzz) makes each target a libFuzzer binary fuzz_<name> instead.
file(GLOB fuzz_targets CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/targets/*.cpp)
set(fuzz_support ${PROJECT_SOURCE_DIR}/fuzz/support/fuzz_support.cpp)
if(MELVANTA_LIBFUZZER)
  foreach(target_source ${fuzz_targets})
    get_filename_component(name ${target_source} NAME_WE)
    add_executable(fuzz_${name} ${target_source} ${fuzz_support})
    melvanta_link_all(fuzz_${name})
    target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(fuzz_${name} PRIVATE MELVANTA_LIBFUZZER)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  endforeach()
elseif(fuzz_targets)
  add_executable(fuzz_replay ${fuzz_targets} ${fuzz_support}
                             ${PROJECT_SOURCE_DIR}/fuzz/support/replay_main.cpp)
  melvanta_link_all(fuzz_replay)
  target_include_directories(fuzz_replay PRIVATE ${PROJECT_SOURCE_DIR})
  foreach(target_source ${fuzz_targets})
    get_filename_component(name ${target_source} NAME_WE)
    add_test(NAME fuzz_replay.${name}
             COMMAND fuzz_replay ${name} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
    set_tests_properties(fuzz_replay.${name} PROPERTIES TIMEOUT 300)
  endforeach()
endif()
