// Class look-up and the built-in classes (controls, dialogs, MDI client).
#pragma once

#include <memory>

#include "platform/user/internal/state.h"

namespace platform::user {

std::shared_ptr<ClassRecord> FindClassLocked(LPCWSTR name);
// Registers a built-in class once; it survives test resets.  backgroundColor is
// a COLOR_* index, or -1 for no background brush.
void RegisterSystemClass(LPCWSTR name, WNDPROC proc, UINT style, int windowExtra, LPCWSTR cursor,
                         int backgroundColor);
void EnsureSystemClasses();
void RegisterMenuWindowClass();  // "#32768", the pop-up menus (menu_tracking.cpp)
void ResetClassesLocked();

// Registrars of the built-in classes, one per concern.
void RegisterControlClasses();
void RegisterCommonControlClasses();
void RegisterDialogAndMdiClasses();

}  // namespace platform::user
