# Copies every file under SOURCE into DESTINATION, keeping the folders and
# leaving files that are already the same untouched.  One process for all of
# them: a copy command per file cost more than the copying.
file(GLOB_RECURSE files RELATIVE ${SOURCE} ${SOURCE}/*)
foreach(relative ${files})
  get_filename_component(folder "${DESTINATION}/${relative}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(COPY_FILE "${SOURCE}/${relative}" "${DESTINATION}/${relative}" ONLY_IF_DIFFERENT)
endforeach()
