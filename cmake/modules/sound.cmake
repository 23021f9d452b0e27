# ALSA for the real sound devices (capture and playback streams).
pkg_check_modules(SOUND_ALSA REQUIRED IMPORTED_TARGET alsa)
target_link_libraries(melvanta_platform PUBLIC PkgConfig::SOUND_ALSA)
melvanta_backend(PkgConfig::SOUND_ALSA)
