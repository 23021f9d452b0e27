// The one door through which tests drive the platform: each module adds its
// controls in platform/testing/<module>.h (manual clock, scripted answers,
// injected input, recorded calls).  Not for use by the program itself.
#pragma once

#include <functional>

namespace platform::testing {

// Puts every module back into its state at process start.  Called by the test
// main before each test; modules register what they must undo.
void ResetAll();

// A module registers its reset once (normally from a static object in its own
// source file).  Hooks run in registration order.
void RegisterReset(std::function<void()> reset);

}  // namespace platform::testing

#if __has_include("platform/testing/kernel.h")
#include "platform/testing/kernel.h"
#endif
#if __has_include("platform/testing/crt.h")
#include "platform/testing/crt.h"
#endif
#if __has_include("platform/testing/registry.h")
#include "platform/testing/registry.h"
#endif
#if __has_include("platform/testing/user.h")
#include "platform/testing/user.h"
#endif
#if __has_include("platform/testing/gdi.h")
#include "platform/testing/gdi.h"
#endif
#if __has_include("platform/testing/sound.h")
#include "platform/testing/sound.h"
#endif
#if __has_include("platform/testing/midi.h")
#include "platform/testing/midi.h"
#endif
#if __has_include("platform/testing/dde.h")
#include "platform/testing/dde.h"
#endif
#if __has_include("platform/testing/shell.h")
#include "platform/testing/shell.h"
#endif
#if __has_include("platform/testing/cdrom.h")
#include "platform/testing/cdrom.h"
#endif
