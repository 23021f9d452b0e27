# The program's data files ("Resources"): copied from resources/ into the
# build's resource folder beside the music font, where ResourceFilePath finds
# them when the program runs from the build folder.
file(GLOB_RECURSE resource_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/*)
set(resource_copies "")
foreach(source ${resource_files})
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/resources ${source})
  set(target ${MELVANTA_RESOURCE_DIR}/${relative})
  add_custom_command(OUTPUT ${target}
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${target}
                     DEPENDS ${source} VERBATIM)
  list(APPEND resource_copies ${target})
endforeach()
add_custom_target(resource_files ALL DEPENDS ${resource_copies})
add_dependencies(melvanta_platform resource_files)
