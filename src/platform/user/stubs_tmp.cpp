/*
 * Gives the registration functions and MDI child notifications empty bodies, so calling them does
 * nothing.
 */
#include "platform/user/internal/classes.h"
#include "platform/user/internal/windows.h"
namespace platform::user {
void RegisterControlClasses() {}
void RegisterCommonControlClasses() {}
void RegisterDialogAndMdiClasses() {}
void MdiChildCreated(HWND, HWND) {}
void MdiChildDestroying(HWND, HWND) {}
}
