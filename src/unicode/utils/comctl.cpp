// Wide text for the common controls when the narrow calls are in use.
#include "app/globals.h"
#include "platform/win32.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/processors.h"
#include "unicode/utils/uni_shell.h"
#include "unicode/utils/uni_user.h"

void ComCtl_EnableUnicode() {
    if (OS_UseWideApi()) return;
    HMODULE comctl = UniGetComCtlHandle();
    if (!comctl) return;
    // The loaded library's version, looked up by its module name (the
    // platform has no GetModuleFileName to give its full path).
    const WCHAR* path = u"COMCTL32.DLL";
    DWORD high = 0;
    DWORD low = 0;
    if (!UniFixedFileVersion(path, &high, &low) || high < static_cast<DWORD>(MAKELONG(80, 5)))
        return;
    UniSendMessage(g_hwndFrame, CCM_SETUNICODEFORMAT, 1, 0);
    UniSendMessage(g_hwndFrame, CCM_GETUNICODEFORMAT, 0, 0);
}
