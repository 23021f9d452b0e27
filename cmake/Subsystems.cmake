# Helpers that turn each subsystem folder into one static library and each
# tests/<subsystem> folder into one GoogleTest binary.

set(MELVANTA_LIBRARIES "" CACHE INTERNAL "")
set(MELVANTA_INCLUDE_DIRS ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/platform/include)

# Backend libraries (Cairo, FFTW, ALSA …) are added by the modules that use them
# with melvanta_backend(); every binary links them after the subsystem group.
set(MELVANTA_BACKENDS Threads::Threads ${CMAKE_DL_LIBS} CACHE INTERNAL "")
function(melvanta_backend)
  set(MELVANTA_BACKENDS ${MELVANTA_BACKENDS} ${ARGN} CACHE INTERNAL "")
endfunction()

function(melvanta_library name folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.c)
  if(NOT sources)
    return()
  endif()
  add_library(melvanta_${name} STATIC ${sources})
  target_include_directories(melvanta_${name} PUBLIC ${MELVANTA_INCLUDE_DIRS})
  set(MELVANTA_LIBRARIES ${MELVANTA_LIBRARIES} melvanta_${name} CACHE INTERNAL "")
endfunction()

function(melvanta_link_all target)
  target_include_directories(${target} PRIVATE ${MELVANTA_INCLUDE_DIRS} ${PROJECT_SOURCE_DIR}/tests)
  list(JOIN MELVANTA_LIBRARIES "," group)
  if(group)
    target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${group}>")
  endif()
  target_link_libraries(${target} PRIVATE ${MELVANTA_BACKENDS})
endfunction()

function(melvanta_tests name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  # The shared test helpers and main() are compiled once for every test binary.
  if(NOT TARGET melvanta_test_support)
    file(GLOB support CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
    add_library(melvanta_test_support STATIC ${support})
    target_include_directories(melvanta_test_support PUBLIC ${MELVANTA_INCLUDE_DIRS} ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(melvanta_test_support PUBLIC GTest::gtest GTest::gmock)
  endif()
  add_executable(${name}_tests ${sources})
  # The tests' own code is mostly assertion macros, costly to optimise and
  # cheap to run unoptimised; the code under test keeps the build's level.
  # (The sanitizers instrument it all the same.)
  target_compile_options(${name}_tests PRIVATE -O0)
  target_link_libraries(${name}_tests PRIVATE melvanta_test_support)
  melvanta_link_all(${name}_tests)
  target_link_libraries(${name}_tests PRIVATE GTest::gtest GTest::gmock)
  set(filter "*")
  if((MELVANTA_SANITIZE OR MELVANTA_TSAN) AND MELVANTA_UNSANITIZED_TESTS)
    list(JOIN MELVANTA_UNSANITIZED_TESTS ":" skipped)
    set(filter "-${skipped}")
  endif()
  # Tests wait up to ten minutes for what they need before they call it a hang;
  # the time-outs leave room for that and for a busy two-core machine.
  if(MELVANTA_TEST_SHARDS GREATER 0)
    # Tests that leave score-view state a later test's paint reads run in a
    # process of their own, apart from the shards.
    set(shard_filter ${filter})
    if(MELVANTA_OWN_PROCESS_TESTS_${name})
      list(JOIN MELVANTA_OWN_PROCESS_TESTS_${name} ":" own)
      if(filter STREQUAL "*")
        set(shard_filter "*-${own}")
      else()
        set(shard_filter "${filter}:${own}")
      endif()
      add_test(NAME ${name}_tests.own_process COMMAND ${name}_tests)
      set_tests_properties(${name}_tests.own_process PROPERTIES TIMEOUT 1800
        ENVIRONMENT "GTEST_FILTER=${own}")
    endif()
    math(EXPR last "${MELVANTA_TEST_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}_tests.shard${shard} COMMAND ${name}_tests)
      set_tests_properties(${name}_tests.shard${shard} PROPERTIES TIMEOUT 1800
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${MELVANTA_TEST_SHARDS};GTEST_SHARD_INDEX=${shard};GTEST_FILTER=${shard_filter}")
    endforeach()
  else()
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 TEST_FILTER ${filter} PROPERTIES TIMEOUT 660)
  endif()
endfunction()
