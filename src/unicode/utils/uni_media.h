// Wrappers over the multimedia calls that carry texts (wide or narrow; see
// osapi.h).  Any thread.
#pragma once

#include "platform/win32.h"

// Characters of the text buffer UniMciGetErrorString fills.
constexpr UINT kMciErrorTextChars = 1024;

// mciGetErrorString into text, which holds kMciErrorTextChars characters;
// FALSE (text empty) for a code without a text.
BOOL UniMciGetErrorString(MCIERROR error, WCHAR* text);
// mmioOpen; narrow: the path converted.  The path is only read (no
// MMIO_PARSE).
HMMIO UniMmioOpen(const WCHAR* path, MMIOINFO* info, DWORD flags);
