// The printer DC handed out by the print dialog (PD_RETURNDC): a PDF
// document whose paper and resolution come from the print script
// (platform/testing/gdi.h), A4 at 600 dpi unless a test sets another.
#pragma once

#include <string>

#include "platform/win32/types.h"

namespace platform::gdi {

// A new printer DC; the caller deletes it with DeleteDC.  Nothing is written
// until StartDoc names the output.
HDC CreatePrinterDC();

// The host folder a document printed without an output name is written to.
std::string PrintOutputFolder();

}  // namespace platform::gdi
