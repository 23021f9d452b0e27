# FFTW3 (double precision) under the engine's vector and FFT kit.
pkg_check_modules(ENGINE_FFTW REQUIRED IMPORTED_TARGET fftw3)
if(TARGET melvanta_engine)
  target_link_libraries(melvanta_engine PUBLIC PkgConfig::ENGINE_FFTW)
endif()
melvanta_backend(PkgConfig::ENGINE_FFTW)
