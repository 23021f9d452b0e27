// Case-insensitive matching of names at word starts, and the entries of the
// instrument-name texts.  Pure functions over their arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/instrument_names.h"
#include "platform/win32/types.h"

// Lower case for the Latin letters of the names (ASCII, Latin-1, Latin
// Extended-A); other characters unchanged.
WCHAR FoldCase(WCHAR c);
bool IsLetterOrDigit(WCHAR c);
bool IsLetter(WCHAR c);
// Whether text at position begins with prefix, case ignored.
bool StartsWithNoCase(const std::u16string& text, size_t position, const std::u16string& prefix);
bool EqualNoCase(const std::u16string& a, const std::u16string& b);
// The first word start (0, or after a non-alphanumeric character) at which
// text holds pattern, case ignored; npos when none.
size_t FindAtWordStart(const std::u16string& text, const std::u16string& pattern);

// One entry of an instrument-name text: its full name and short name (empty
// with hasShort false after the marker byte 1), in text order.
struct InstrumentName {
    std::u16string fullName;
    std::u16string shortName;
    bool hasShort;
};
// The entries of one text; stops at a 0 byte, the end of the buffer or a
// name without its terminating NUL.
std::vector<InstrumentName> ReadInstrumentNames(const InstrumentNameText& text);
