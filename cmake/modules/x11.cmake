# The X11 presenter: Xlib for windows and input; XTest lets the tests type and
# click on their own Xvfb display.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 xtst)
target_link_libraries(melvanta_platform PUBLIC PkgConfig::X11)
melvanta_backend(PkgConfig::X11)
