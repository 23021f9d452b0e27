/*
 * Supplies the program's text handling: counted strings, code page conversion, formatting,
 * scanning and bounded copies. Copied strings share one rep, and Release frees it with the last
 * reference. The raw pointers returned by the temporary and shared conversions stay owned by
 * buffers kept here, and last until the next conversion into the same buffer. FormatTextV and the
 * bounded copies report a text that does not fit through their return value.
 */
#include "unicode/utils/str.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/win32.h"
#include "unicode/utils/osapi.h"

// ---------------------------------------------------------------------------
// BasicRefString

template <typename Char>
static int32_t TextLength(const Char* text) {
    if (!text) return 0;
    const Char* end = text;
    while (*end) ++end;
    return static_cast<int32_t>(end - text);
}

// Combines the characters by exclusive-or, so their order does not count: "ab" and "ba" both give
// 3. Equal hashes therefore do not prove equal texts, and equals must still compare the
// characters.
template <typename Char>
static int32_t XorHash(const Char* text, int32_t length) {
    uint32_t hash = 0;
    // The cast to unsigned keeps a char of 0xE9 from being widened to 0xFFFFFFE9 where char is
    // signed.
    for (int32_t i = 0; i < length; ++i)
        hash ^= static_cast<uint32_t>(static_cast<std::make_unsigned_t<Char>>(text[i]));
    return static_cast<int32_t>(hash);
}

template <typename Char>
typename BasicRefString<Char>::Rep* BasicRefString<Char>::EmptyRep() {
    // Made on first use and held for the whole run.
    static Char terminator = 0;
    // The static flag exempts this rep from counting, so Release never frees it however many empty
    // strings share it. Its hash of 0 is what XorHash gives for no characters.
    static Rep rep{&terminator, 0, 0, {1}, true, false};
    return &rep;
}

// Puts the Rep and its characters into one allocation: three WCHARs need sizeof(Rep) + 8 bytes,
// terminator included. The count starts at 1 for the creator, who must still fill in the
// characters and the hash.
template <typename Char>
typename BasicRefString<Char>::Rep* BasicRefString<Char>::NewInline(int32_t length) {
    const size_t bytes = sizeof(Rep) + sizeof(Char) * (static_cast<size_t>(length) + 1);
    void* block = ::operator new(bytes);
    Rep* rep = new (block) Rep{nullptr, length, 0, {1}, false, true};
    rep->buffer = reinterpret_cast<Char*>(reinterpret_cast<unsigned char*>(block) + sizeof(Rep));
    rep->buffer[length] = 0;
    return rep;
}

template <typename Char>
void BasicRefString<Char>::Release(Rep* rep) {
    if (rep->isStatic) return;
    // fetch_sub returns the count before the subtraction, so 1 marks the last reference. The
    // acquire-release order makes other threads' earlier use of the rep finish before it is freed.
    if (rep->count.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (rep->isInline) {
        // The rep was built by placement new in raw storage, so it is destroyed and freed in two
        // steps. Its characters lie in the same block and must not be deleted separately.
        rep->~Rep();
        ::operator delete(static_cast<void*>(rep));
    } else {
        delete[] rep->buffer;
        delete rep;
    }
}

template <typename Char>
BasicRefString<Char>::BasicRefString() : rep_(EmptyRep()) {}

template <typename Char>
BasicRefString<Char>::BasicRefString(const Char* text) : BasicRefString(text, TextLength(text)) {}

template <typename Char>
BasicRefString<Char>::BasicRefString(const Char* text, int32_t length) {
    // With an explicit length the text needs no terminator, since NewInline adds one. Null text or
    // a length of 0 or less shares the empty rep.
    if (!text || length <= 0) {
        rep_ = EmptyRep();
        return;
    }
    rep_ = NewInline(length);
    std::memcpy(rep_->buffer, text, sizeof(Char) * static_cast<size_t>(length));
    rep_->hash = XorHash(rep_->buffer, length);
}

template <typename Char>
BasicRefString<Char>::BasicRefString(const BasicRefString& other) : rep_(other.rep_) {
    // Relaxed order is enough here, because the other string already holds a reference that keeps
    // the rep alive.
    if (!rep_->isStatic) rep_->count.fetch_add(1, std::memory_order_relaxed);
}

template <typename Char>
BasicRefString<Char>& BasicRefString<Char>::operator=(const BasicRefString& other) {
    // Reference the new rep before releasing ours, so self-assignment is safe.
    Rep* incoming = other.rep_;
    if (!incoming->isStatic) incoming->count.fetch_add(1, std::memory_order_relaxed);
    Release(rep_);
    rep_ = incoming;
    return *this;
}

template <typename Char>
BasicRefString<Char>::~BasicRefString() {
    Release(rep_);
}

template <typename Char>
BasicRefString<Char> operator+(const BasicRefString<Char>& a, const BasicRefString<Char>& b) {
    using Rep = typename BasicRefString<Char>::Rep;
    const int32_t length = a.length() + b.length();
    if (length == 0) return BasicRefString<Char>();
    Rep* rep = BasicRefString<Char>::NewInline(length);
    std::memcpy(rep->buffer, a.c_str(), sizeof(Char) * static_cast<size_t>(a.length()));
    std::memcpy(rep->buffer + a.length(), b.c_str(),
                sizeof(Char) * static_cast<size_t>(b.length()));
    rep->hash = XorHash(rep->buffer, length);
    return BasicRefString<Char>(rep);
}

// The template bodies are in this source file, so both character types are instantiated here for
// other files to link against.
template class BasicRefString<WCHAR>;
template class BasicRefString<char>;
template BasicRefString<WCHAR> operator+(const BasicRefString<WCHAR>&,
                                         const BasicRefString<WCHAR>&);
template BasicRefString<char> operator+(const BasicRefString<char>&, const BasicRefString<char>&);

// ---------------------------------------------------------------------------
// RefString and RefNarrowString

RefString RefString::FromAnsi(const char* ansi) {
    if (!ansi || !*ansi) return RefString();
    // A source length of -1 includes the terminator in the count: "abc" in a single-byte code page
    // gives 4. A result of 1 is an empty text and 0 is a failure.
    const int needed = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
    if (needed <= 1) return RefString();
    std::unique_ptr<WCHAR[]> wide(new WCHAR[needed]);
    MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide.get(), needed);
    wide[needed - 1] = 0;
    return RefString(wide.get());
}

bool RefString::equals(const RefString& other) const {
    if (sharesRepWith(other)) return true;
    // Length and stored hash reject many unequal pairs without a system call. The overload for
    // plain text has no hash to use and always compares.
    if (length() != other.length() || hash() != other.hash()) return false;
    return UniCompareString(c_str(), other.c_str()) == CSTR_EQUAL;
}

bool RefString::equals(const WCHAR* text) const {
    static const WCHAR empty[1] = {0};
    return UniCompareString(c_str(), text ? text : empty) == CSTR_EQUAL;
}

RefNarrowString RefNarrowString::FromWide(const WCHAR* wide) {
    if (!wide || !*wide) return RefNarrowString();
    int size = 0;
    // The first call only measures. Its size is then the capacity of the second call, and it
    // includes no terminator, so the string is built with an explicit length.
    EncodeCp1252(wide, nullptr, &size);
    if (size <= 0) return RefNarrowString();
    std::unique_ptr<char[]> bytes(new char[size]);
    EncodeCp1252(wide, bytes.get(), &size);
    return RefNarrowString(bytes.get(), size);
}

bool RefNarrowString::equals(const RefNarrowString& other) const {
    if (sharesRepWith(other)) return true;
    if (length() != other.length() || hash() != other.hash()) return false;
    return std::memcmp(c_str(), other.c_str(), static_cast<size_t>(length())) == 0;
}

// ---------------------------------------------------------------------------
// Temporary conversions.  Each thread keeps its own last result, so no thread
// can lose a result that is still in use to another thread.

namespace {
// A result lasts until the same thread converts again in the same direction or calls
// Conversion_FreeBuffers. Two conversions in the same direction within one expression would leave
// the first pointer dangling, so a caller that needs both must copy the first.
struct ConversionBuffers {
    std::unique_ptr<WCHAR[]> wideFromAnsi;
    std::unique_ptr<char[]> ansiFromWide;
};
thread_local ConversionBuffers t_conversions;  // owner: the calling thread only
}  // namespace

const WCHAR* TempWideFromAnsi(const char* ansi) {
    std::unique_ptr<WCHAR[]> result;
    if (!ansi) {
        result.reset(new WCHAR[1]{0});
    } else {
        int needed = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
        // A failed measurement gives 0; one character still leaves room for the terminator, so the
        // caller gets an empty text and not null.
        if (needed < 1) needed = 1;
        result.reset(new WCHAR[needed]);
        // The first character is cleared in case the conversion writes nothing, and the last one
        // below so that the text ends in any case.
        result[0] = 0;
        MultiByteToWideChar(CP_ACP, 0, ansi, -1, result.get(), needed);
        result[needed - 1] = 0;
    }
    t_conversions.wideFromAnsi = std::move(result);
    return t_conversions.wideFromAnsi.get();
}

// Works like TempWideFromAnsi but has its own slot, so a wide result of this thread stays valid
// while a narrow one is made.
const char* TempAnsiFromWide(const WCHAR* wide) {
    std::unique_ptr<char[]> result;
    if (!wide) {
        result.reset(new char[1]{0});
    } else {
        int needed = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
        if (needed < 1) needed = 1;
        result.reset(new char[needed]);
        result[0] = 0;
        WideCharToMultiByte(CP_ACP, 0, wide, -1, result.get(), needed, nullptr, nullptr);
        result[needed - 1] = 0;
    }
    t_conversions.ansiFromWide = std::move(result);
    return t_conversions.ansiFromWide.get();
}

// Frees the calling thread's two results only; those of other threads are untouched.
void Conversion_FreeBuffers() {
    t_conversions.wideFromAnsi.reset();
    t_conversions.ansiFromWide.reset();
}

namespace {
// The one result of SharedAnsiFromWide; user-interface thread only, no lock.
std::unique_ptr<char[]> g_sharedAnsi;
}  // namespace

// Unlike TempAnsiFromWide, a null text returns null, and it also frees the last result.
const char* SharedAnsiFromWide(const WCHAR* wide) {
    if (!wide) {
        g_sharedAnsi.reset();
        return nullptr;
    }
    int needed = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (needed < 1) needed = 1;
    std::unique_ptr<char[]> result(new char[needed]);
    result[0] = 0;
    WideCharToMultiByte(CP_ACP, 0, wide, -1, result.get(), needed, nullptr, nullptr);
    result[needed - 1] = 0;
    g_sharedAnsi = std::move(result);
    return g_sharedAnsi.get();
}

// ---------------------------------------------------------------------------
// Formatting

int FormatTextV(WCHAR* buffer, int capacity, const WCHAR* format, va_list args) {
    if (!buffer || capacity <= 0) return -1;
    if (!format) {
        buffer[0] = 0;
        return -1;
    }
    // The runtime's formatter counts the terminator in the capacity.
    const int written = _vsnwprintf(buffer, static_cast<size_t>(capacity), format, args);
    // A text of exactly capacity characters has no room for its terminator: with 512, a text of
    // 511 fits and one of 512 is refused. The buffer is then emptied, so no cut text is shown.
    if (written < 0 || written > capacity - 1) {
        buffer[0] = 0;
        return -1;
    }
    buffer[written] = 0;
    return written;
}

int FormatText(WCHAR* buffer, int capacity, const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = FormatTextV(buffer, capacity, format, args);
    va_end(args);
    return result;
}

// ---------------------------------------------------------------------------
// Code page 1252

static const char16_t kEncodeFailure[] =
    u"WideCharToMultiByte failed - code page not present on machine?";

int EncodeCp1252Run(const WCHAR* run, int length, char* out, int room) {
    // A room of 0 would turn WideCharToMultiByte into a measurement that
    // reports bytes it never wrote; it cannot hold a non-empty run.
    int result = 0;
    if (length > 0 && !(out && room <= 0))
        result = WideCharToMultiByte(1252, 0, run, length, out, out ? room : 0, nullptr, nullptr);
    // An empty run also ends up here, so callers must pass at least one character.
    if (result == 0) throw Exception(RefString(kEncodeFailure));
    return result;
}

// Characters from 0xF000 to 0xF0FF bypass the code page and become their low byte, so 0xF04E is
// written as 0x4E; the text between them is converted in runs. With a null out the function only
// measures. Otherwise *size is the capacity on entry, and on return it is the number of bytes
// used, with no terminator written.
void EncodeCp1252(const WCHAR* wide, char* out, int* size) {
    const int capacity = out ? *size : 0;
    int used = 0;
    const WCHAR* runStart = wide;
    const WCHAR* p = wide;
    // Converts the characters from runStart up to end. Two neighbouring characters of the special
    // range leave an empty run between them, which must be skipped because EncodeCp1252Run throws
    // on it.
    auto flush = [&](const WCHAR* end) {
        const int length = static_cast<int>(end - runStart);
        if (length > 0)
            used += EncodeCp1252Run(runStart, length, out ? out + used : nullptr, capacity - used);
    };
    if (wide) {
        for (; *p; ++p) {
            if (*p >= 0xF000 && *p <= 0xF0FF) {
                flush(p);
                if (!out) {
                    ++used;
                } else if (used < capacity) {
                    out[used++] = static_cast<char>(*p & 0xFF);
                }
                runStart = p + 1;
            }
        }
        // The text after the last special character, or the whole text when there is none, is
        // still pending.
        flush(p);
    }
    *size = used;
}

// ---------------------------------------------------------------------------
// Scanning

int Text_HasCjk(const WCHAR* text) {
    // The bounds are inclusive and are tested against single 16-bit units. The halves of a
    // surrogate pair (0xD800 to 0xDFFF) fall in none of the ranges.
    static const struct {
        char16_t first, last;
    } ranges[] = {
        {0x1100, 0x11FF}, {0x2E80, 0x2FD5}, {0x3021, 0x3029}, {0x3038, 0x303A}, {0x3040, 0x309F},
        {0x30A0, 0x30FF}, {0x3100, 0x312F}, {0x3130, 0x318F}, {0x31A0, 0x31B7}, {0x3200, 0x32FF},
        {0x3400, 0x9FFF}, {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFF00, 0xFFEF},
    };
    if (!text) return 0;
    for (; *text; ++text)
        for (const auto& range : ranges)
            if (*text >= range.first && *text <= range.last) return 1;
    return 0;
}

// On entry position holds the offset to start from, on success the offset of the match; it is
// unchanged when nothing is found. To find the next match the caller must move it forward first,
// or the same one is returned again.
int Text_Find(const WCHAR* text, const WCHAR* pattern, bool caseSensitive, bool wholeWord,
              int* position) {
    if (!text || !pattern) return 0;
    const int textLength = TextLength(text);
    const int patternLength = TextLength(pattern);
    if (textLength < patternLength) return 0;
    int start = position ? *position : 0;
    if (start < 0) start = 0;
    // The last possible start is textLength - patternLength: 5 characters and a pattern of 2 give
    // starts 0 to 3.
    for (int i = start; i <= textLength - patternLength; ++i) {
        if (wholeWord) {
            // Only letters next to the match rule it out, so "cat" counts as a whole word in
            // "cat5" but not in "cats".
            if (i > 0 && iswalpha(text[i - 1])) continue;
            if (i + patternLength < textLength && iswalpha(text[i + patternLength])) continue;
        }
        const bool same =
            caseSensitive ? wcsncmp(text + i, pattern, static_cast<size_t>(patternLength)) == 0
                          : _wcsnicmp(text + i, pattern, static_cast<size_t>(patternLength)) == 0;
        if (same) {
            if (position) *position = i;
            return 1;
        }
    }
    return 0;
}

// Collects up to eight runs of digits and returns how many it stored; the remaining elements are
// not written. Everything else is a separator, signs and points included: "-12 x 3.5" gives 12, 3
// and 5.
int Text_ParseNumbers(const WCHAR* text, int32_t numbers[8]) {
    if (!text) return 0;
    int count = 0;
    const WCHAR* p = text;
    while (*p && count < 8) {
        if (*p < u'0' || *p > u'9') {
            ++p;
            continue;
        }
        WCHAR digits[16];
        int kept = 0;
        // Digits after the fifteenth are read but not kept, so an overlong run still counts as one
        // number.
        for (; *p >= u'0' && *p <= u'9'; ++p)
            if (kept < 15) digits[kept++] = *p;
        digits[kept] = 0;
        numbers[count++] = _wtoi(digits);
    }
    return count;
}

// Returns the position after the last occurrence, so "a\b\c" searched for a backslash gives "c".
// Without an occurrence the whole text is returned, and a match at the very end gives the empty
// text.
const WCHAR* FindLastCharW(const WCHAR* text, WCHAR character) {
    if (!text) return text;
    const WCHAR* after = text;
    for (const WCHAR* p = text; *p; ++p)
        if (*p == character) after = p + 1;
    return after;
}

WCHAR* FindLastCharW(WCHAR* text, WCHAR character) {
    // The cast only restores the write access the caller had, as the result points into the
    // caller's own text.
    return const_cast<WCHAR*>(FindLastCharW(static_cast<const WCHAR*>(text), character));
}

// ---------------------------------------------------------------------------
// Bounded copies

int32_t Text_Length(const WCHAR* text) {
    return TextLength(text);
}

// Cuts a text that is too long and then returns false: "abcd" with capacity 4 stores "abc". A null
// source stores an empty text and counts as success.
bool Text_Copy(WCHAR* destination, int capacity, const WCHAR* source) {
    if (!destination || capacity <= 0) return false;
    int i = 0;
    if (source)
        for (; source[i] && i < capacity - 1; ++i) destination[i] = source[i];
    destination[i] = 0;
    return !source || source[i] == 0;
}

// Appends the whole source or nothing. With capacity 6, "abc" takes "de", but "def" is refused and
// the destination stays as it was. The destination must already hold a terminated text.
bool Text_Append(WCHAR* destination, int capacity, const WCHAR* source) {
    if (!destination || capacity <= 0) return false;
    const int have = TextLength(destination);
    const int add = TextLength(source);
    if (have + add > capacity - 1) return false;
    for (int i = 0; i < add; ++i) destination[have + i] = source[i];
    destination[have + add] = 0;
    return true;
}

bool Text_Join(WCHAR* destination, int capacity, const WCHAR* a, const WCHAR* b, const WCHAR* c) {
    if (!destination || capacity <= 0) return false;
    // Cleared first because Text_Append adds to what is there. A piece that points into the
    // destination would be lost here, so the pieces must lie elsewhere.
    destination[0] = 0;
    if (Text_Append(destination, capacity, a) && Text_Append(destination, capacity, b) &&
        Text_Append(destination, capacity, c))
        return true;
    // A later piece may fail after earlier ones were added; clearing again keeps a partial path
    // from being used.
    destination[0] = 0;
    return false;
}
