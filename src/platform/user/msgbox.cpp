// Message boxes and beeps.  A box is modal on the calling thread, whichever
// thread that is; the presenter answers it (headless: from the test script).
#include "platform/crt/internal/paths.h"
#include "platform/user/internal/presenter.h"
#include "platform/user/internal/state.h"
#include "platform/user/internal/system_bridge.h"
#include "platform/user/internal/windows.h"

using namespace platform::user;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags) {
    if (owner && !IsWindow(owner)) owner = nullptr;
    // Paths in the system's form reach the user as the host's own paths.
    MessageBoxRequest request{owner, platform::crt::ShownText(FromWide(text)),
                              caption ? platform::crt::ShownText(FromWide(caption)) : u"Error",
                              flags, CurrentThread()};
    // The owner is disabled while the box is up, as a modal window does.
    OwnerDisabled disabled(owner && !(flags & MB_TASKMODAL) && IsWindowEnabled(owner) ? owner
                                                                                      : nullptr);
    return CurrentPresenter().MessageBox(request);
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT flags) {
    std::u16string wideText = FromNarrow(text);
    std::u16string wideCaption = FromNarrow(caption);
    return MessageBoxW(owner, wideText.c_str(), caption ? wideCaption.c_str() : nullptr, flags);
}

BOOL MessageBeep(UINT type) {
    CurrentPresenter().Beep(type);
    return TRUE;
}
