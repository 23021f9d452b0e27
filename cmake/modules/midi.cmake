# MIDI: the ALSA sequencer and FluidSynth (software synthesiser).
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
target_link_libraries(melvanta_platform PUBLIC PkgConfig::ALSA PkgConfig::FLUIDSYNTH)
melvanta_backend(PkgConfig::ALSA PkgConfig::FLUIDSYNTH)
