// The one header through which the system sees its Windows stand-in.
// Each platform module contributes its own header under platform/win32/.
#pragma once

#include "platform/win32/types.h"

#if __has_include("platform/win32/kernel.h")
#include "platform/win32/kernel.h"
#endif
#if __has_include("platform/win32/crt.h")
#include "platform/win32/crt.h"
#endif
#if __has_include("platform/win32/registry.h")
#include "platform/win32/registry.h"
#endif
#if __has_include("platform/win32/user.h")
#include "platform/win32/user.h"
#endif
#if __has_include("platform/win32/gdi.h")
#include "platform/win32/gdi.h"
#endif
#if __has_include("platform/win32/gdiplus.h")
#include "platform/win32/gdiplus.h"
#endif
#if __has_include("platform/win32/com.h")
#include "platform/win32/com.h"
#endif
#if __has_include("platform/win32/sound.h")
#include "platform/win32/sound.h"
#endif
#if __has_include("platform/win32/midi.h")
#include "platform/win32/midi.h"
#endif
#if __has_include("platform/win32/dde.h")
#include "platform/win32/dde.h"
#endif
#if __has_include("platform/win32/shell.h")
#include "platform/win32/shell.h"
#endif
#if __has_include("platform/win32/cdrom.h")
#include "platform/win32/cdrom.h"
#endif
