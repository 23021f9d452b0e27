# The program's data files ("Resources"): copied from resources/ into the
# build's resource folder beside the music font, where ResourceFilePath finds
# them when the program runs from the build folder.
file(GLOB_RECURSE resource_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/*)
set(resource_copies "")
foreach(source ${resource_files})
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/resources ${source})
  list(APPEND resource_copies ${MELVANTA_RESOURCE_DIR}/${relative})
endforeach()
add_custom_command(OUTPUT ${resource_copies}
                   COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/resources
                           -DDESTINATION=${MELVANTA_RESOURCE_DIR}
                           -P ${PROJECT_SOURCE_DIR}/cmake/copy_resources.cmake
                   DEPENDS ${resource_files} ${PROJECT_SOURCE_DIR}/cmake/copy_resources.cmake
                   VERBATIM)
add_custom_target(resource_files ALL DEPENDS ${resource_copies})
add_dependencies(melvanta_platform resource_files)
