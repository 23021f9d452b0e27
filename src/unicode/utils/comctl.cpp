// Wide text for the common controls when the narrow calls are in use.
#include <memory>
#include <new>

#include "app/globals.h"
#include "platform/win32.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/processors.h"
#include "unicode/utils/uni_user.h"

void ComCtl_EnableUnicode() {
  if (OS_UseWideApi())
    return;
  HMODULE comctl = UniGetComCtlHandle();
  if (!comctl)
    return;
  WCHAR path[MAX_PATH];
  if (GetModuleFileNameW(comctl, path, MAX_PATH) == 0)
    return;
  DWORD handle = 0;
  const DWORD size = UniGetFileVersionInfoSize(path, &handle);
  if (size == 0)
    return;
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size]);
  if (!data || !UniGetFileVersionInfo(path, size, data.get()))
    return;
  VS_FIXEDFILEINFO *info = nullptr;
  UINT infoLength = 0;
  if (!UniVerQueryValue(data.get(), u"\\", reinterpret_cast<void **>(&info),
                        &infoLength) ||
      !info)
    return;
  if (info->dwFileVersionMS < MAKELONG(80, 5))
    return;
  UniSendMessage(g_hwndFrame, CCM_SETUNICODEFORMAT, 1, 0);
  UniSendMessage(g_hwndFrame, CCM_GETUNICODEFORMAT, 0, 0);
}
