# Drawing over Cairo with FreeType faces found by fontconfig, and the build
# step that makes the music font.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo cairo-ft cairo-pdf cairo-png)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
target_link_libraries(melvanta_platform PUBLIC PkgConfig::CAIRO PkgConfig::FREETYPE PkgConfig::FONTCONFIG)
melvanta_backend(PkgConfig::CAIRO PkgConfig::FREETYPE PkgConfig::FONTCONFIG)

# The music font, made from the OFL-licensed source font that scripts/deps
# fetches (scripts/deps.d/npm.sh) by tools/make_music_font.py with fontTools.
set(MELVANTA_MUSIC_FONT_SOURCE ${PROJECT_SOURCE_DIR}/third_party/npm/bravura-1.0.2/package)
set(MELVANTA_RESOURCE_DIR ${CMAKE_BINARY_DIR}/resources)
if(NOT EXISTS ${MELVANTA_MUSIC_FONT_SOURCE}/bravura.otf)
  message(FATAL_ERROR "The music font's source is missing: run scripts/deps (it fetches it with npm).")
endif()
set(MELVANTA_FONT_PYTHON "")
foreach(candidate /usr/bin/python3 python3)
  find_program(candidate_path ${candidate} NO_CACHE)
  if(candidate_path)
    execute_process(COMMAND ${candidate_path} -c "import fontTools" RESULT_VARIABLE no_fonttools
                    OUTPUT_QUIET ERROR_QUIET)
    if(NOT no_fonttools)
      set(MELVANTA_FONT_PYTHON ${candidate_path})
      break()
    endif()
  endif()
endforeach()
if(NOT MELVANTA_FONT_PYTHON)
  message(FATAL_ERROR "No python3 with fontTools: install python3-fonttools (scripts/deps).")
endif()
add_custom_command(
  OUTPUT ${MELVANTA_RESOURCE_DIR}/DUZUDO__.TTF ${MELVANTA_RESOURCE_DIR}/OFL.txt
  COMMAND ${MELVANTA_FONT_PYTHON} ${PROJECT_SOURCE_DIR}/tools/make_music_font.py
          ${MELVANTA_MUSIC_FONT_SOURCE}/bravura.otf ${MELVANTA_MUSIC_FONT_SOURCE}/LICENSE.txt
          ${MELVANTA_RESOURCE_DIR}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/make_music_font.py ${MELVANTA_MUSIC_FONT_SOURCE}/bravura.otf
  COMMENT "Building the music font"
  VERBATIM)
add_custom_target(music_font ALL DEPENDS ${MELVANTA_RESOURCE_DIR}/DUZUDO__.TTF)
add_dependencies(melvanta_platform music_font)
