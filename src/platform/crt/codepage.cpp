// Code-page conversions (Windows-1252 and UTF-8) and ordinal string comparison.
#include <cstring>
#include <string>

#include "platform/crt/internal/errors.h"
#include "platform/crt/internal/utf.h"
#include "platform/win32.h"

using platform::crt::FailWithWin32;

namespace {

enum class Page { Cp1252, Utf8, Unsupported };

// The ANSI aliases, the thread's page included, all mean 1252; no system or thread setting is
// looked up.
Page PageOf(UINT codePage) {
    switch (codePage) {
        case CP_ACP:
        case CP_THREAD_ACP:
        case CP_WINANSI:
        case 1252:
            return Page::Cp1252;
        case CP_UTF8:
            return Page::Utf8;
        default:
            return Page::Unsupported;
    }
}

// Copies the converted text out under the measure-then-convert protocol.
template <typename Char>
int Deliver(const std::basic_string<Char>& converted, Char* output, int outputSize) {
    // The length is returned as an int, so a longer text could not be reported.
    if (converted.size() > static_cast<size_t>(INT32_MAX)) {
        FailWithWin32(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int needed = static_cast<int>(converted.size());
    // A size of zero only measures, and output may then be null. "abc" converted with a count of
    // -1 measures 4, the terminator included.
    if (outputSize == 0) {
        SetLastError(ERROR_SUCCESS);
        return needed;
    }
    // Nothing is written to a buffer that is too small; the caller gets 0 and no partial text.
    if (needed > outputSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(output, converted.data(), converted.size() * sizeof(Char));
    SetLastError(ERROR_SUCCESS);
    return needed;
}

}  // namespace

// Checks the arguments, converts the whole text into a temporary string and lets Deliver measure
// or copy it. A measuring call therefore costs a full conversion too, and reports the same
// conversion errors.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceBytes, LPWSTR output,
                        int outputChars) {
    const Page page = PageOf(codePage);
    // An empty source is an error, not an empty result, since a return of 0 means failure. Of the
    // negative counts only -1 has a meaning.
    if (page == Page::Unsupported || !source || sourceBytes == 0 || sourceBytes < -1 ||
        outputChars < 0 || (outputChars > 0 && !output)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // MB_PRECOMPOSED is accepted but changes nothing below.
    if (flags & ~static_cast<DWORD>(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // A count of -1 takes the terminator along.
    const size_t length =
        sourceBytes == -1 ? std::strlen(source) + 1 : static_cast<size_t>(sourceBytes);
    const std::string_view text(source, length);
    std::u16string converted;
    if (page == Page::Cp1252) {
        converted = platform::crt::WideFromCp1252(text);
    } else {
        bool invalid = false;
        converted = platform::crt::Utf16FromUtf8(text, &invalid);
        // Malformed UTF-8 fails only when the caller asked for that; otherwise whatever the
        // decoder produced is delivered.
        if (invalid && (flags & MB_ERR_INVALID_CHARS)) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
    }
    return Deliver(converted, output, outputChars);
}

// The reverse of MultiByteToWideChar, with the same count rules and the same hand-over to Deliver.
// Only the 1252 branch substitutes characters.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceChars, LPSTR output,
                        int outputBytes, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    const Page page = PageOf(codePage);
    if (page == Page::Unsupported || !source || sourceChars == 0 || sourceChars < -1 ||
        outputBytes < 0 || (outputBytes > 0 && !output) ||
        (page == Page::Utf8 && (defaultChar || usedDefaultChar))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // WC_NO_BEST_FIT_CHARS is accepted but not consulted below.
    if (flags & ~static_cast<DWORD>(WC_NO_BEST_FIT_CHARS)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const size_t length = sourceChars == -1 ? wcslen(source) + 1 : static_cast<size_t>(sourceChars);
    const std::u16string_view text(source, length);
    std::string converted;
    if (page == Page::Cp1252) {
        // Only the first byte of defaultChar is used.
        const char substitute = defaultChar ? *defaultChar : '?';
        bool used = false;
        converted.reserve(length);
        for (size_t i = 0; i < length; ++i) {
            // A negative result means the page has no byte for this character.
            const int byte = platform::crt::Cp1252FromWide(text[i]);
            if (byte >= 0) {
                converted.push_back(static_cast<char>(byte));
                continue;
            }
            used = true;
            converted.push_back(substitute);
            // A surrogate pair is one character and gets one substitute.
            if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
                text[i + 1] <= 0xDFFF)
                ++i;
        }
        // Set before Deliver runs, so the caller learns of substitutions from a measuring call as
        // well, or when the buffer turns out too small.
        if (usedDefaultChar) *usedDefaultChar = used ? TRUE : FALSE;
    } else {
        converted = *platform::crt::Utf8FromUtf16(text, false);
    }
    return Deliver(converted, output, outputBytes);
}

namespace {

// Compares UTF-16 units by value; the first difference decides, and a text that is a prefix of the
// other sorts first, so "ab" is less than "abc". Folding goes to lower case, which moves letters
// past the characters between 'Z' and 'a': 'A' (0x41) sorts before '_' (0x5F) without the flag
// and, as 'a' (0x61), after it with the flag.
int Compare(DWORD flags, std::u16string_view a, std::u16string_view b) {
    const bool fold = (flags & NORM_IGNORECASE) != 0;
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < common; ++i) {
        const char16_t left = fold ? towlower(a[i]) : a[i];
        const char16_t right = fold ? towlower(b[i]) : b[i];
        if (left != right) return left < right ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    }
    if (a.size() == b.size()) return CSTR_EQUAL;
    return a.size() < b.size() ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
}

// Unlike the conversions, a count of 0 is valid here and means an empty string. The pointers must
// be non-null even then.
bool ValidCompare(DWORD flags, const void* a, int aCount, const void* b, int bCount) {
    if (!a || !b || aCount < -1 || bCount < -1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (flags & ~static_cast<DWORD>(NORM_IGNORECASE)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return false;
    }
    return true;
}

}  // namespace

// The locale is ignored. A count of -1 stops before the terminator, while an explicit count takes
// the characters as they are, embedded nulls included. A return of 0 means failure, because
// equality has its own non-zero code.
int CompareStringW(LCID, DWORD flags, LPCWSTR a, int aChars, LPCWSTR b, int bChars) {
    if (!ValidCompare(flags, a, aChars, b, bChars)) return 0;
    const std::u16string_view left(a, aChars == -1 ? wcslen(a) : static_cast<size_t>(aChars));
    const std::u16string_view right(b, bChars == -1 ? wcslen(b) : static_cast<size_t>(bChars));
    return Compare(flags, left, right);
}

int CompareStringA(LCID, DWORD flags, LPCSTR a, int aBytes, LPCSTR b, int bBytes) {
    if (!ValidCompare(flags, a, aBytes, b, bBytes)) return 0;
    // Both sides are widened first, so the order is that of Unicode values, not of bytes: the euro
    // sign, byte 0x80 but U+20AC, sorts after byte 0xFF.
    const std::u16string left = platform::crt::WideFromCp1252(
        std::string_view(a, aBytes == -1 ? std::strlen(a) : static_cast<size_t>(aBytes)));
    const std::u16string right = platform::crt::WideFromCp1252(
        std::string_view(b, bBytes == -1 ? std::strlen(b) : static_cast<size_t>(bBytes)));
    return Compare(flags, left, right);
}
