/*
 * Fetches MCI error texts and opens multimedia files through the W call, or in narrow mode through
 * the A call with the text converted.
 */
#include "unicode/utils/uni_media.h"

#include <vector>

#include "unicode/utils/internal/narrow_text.h"
#include "unicode/utils/osapi.h"

BOOL UniMciGetErrorString(MCIERROR error, WCHAR* text) {
    if (!text) return FALSE;
    if (OS_UseWideApi()) return mciGetErrorStringW(error, text, kMciErrorTextChars);
    // Zero-filled, so a lookup that writes nothing still widens to an empty text.
    std::vector<char> narrow(kMciErrorTextChars, 0);
    const BOOL found = mciGetErrorStringA(error, narrow.data(), kMciErrorTextChars);
    WidenInto(narrow.data(), text, kMciErrorTextChars);
    return found;
}

HMMIO UniMmioOpen(const WCHAR* path, MMIOINFO* info, DWORD flags) {
    if (OS_UseWideApi()) return mmioOpenW(const_cast<LPWSTR>(path), info, flags);
    NarrowText narrow(path);
    return mmioOpenA(narrow.writable(), info, flags);
}
