# Drawing over Cairo with FreeType faces found by fontconfig, and the build
# step that makes the music font.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo cairo-ft cairo-pdf cairo-png)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
target_link_libraries(melvanta_platform PUBLIC PkgConfig::CAIRO PkgConfig::FREETYPE PkgConfig::FONTCONFIG)
melvanta_backend(PkgConfig::CAIRO PkgConfig::FREETYPE PkgConfig::FONTCONFIG)
