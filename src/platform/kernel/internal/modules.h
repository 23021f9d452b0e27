// How platform modules publish the functions the system looks up by name
// (GetModuleHandle / LoadLibrary + GetProcAddress).
#pragma once

#include "platform/win32/kernel.h"

namespace platform::kernel {

// Adds `procedure` to the table of the system DLL `module` ("user32",
// "kernel32.dll" …; case and ".dll" do not matter).  Call it from the module's
// own initialisation, in a source file that is linked anyway (a static
// registrar alone in an object file of a static library is dropped by the
// linker).  A later registration of the same name replaces the earlier one.
void RegisterProcedure(const char* module, const char* name, FARPROC procedure);

// Maps a Windows DLL name ("libmpg123-0.dll") to the shared library that
// LoadLibrary opens instead ("libmpg123.so.0").
void RegisterLibraryMapping(const char* dllName, const char* sharedObject);

}  // namespace platform::kernel
