// The library's text types and the conversions between the system's wide
// (UTF-16) text and the ANSI code page (Windows-1252).
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "platform/win32/types.h"

// One shared text buffer.  Reps are either static (never freed: constants and
// the shared empty text) or inline (the rep and its characters are one block).
template <typename Char>
struct BasicRefStringRep {
    Char* buffer;                // NUL-terminated characters
    int32_t length;              // in characters, without the terminator
    int32_t hash;                // XOR of every character
    std::atomic<int32_t> count;  // references; static reps are not counted
    bool isStatic;
    bool isInline;
};

// Reference-counted immutable text with a cached XOR hash.  Copies share one
// rep.  Counting is atomic so that the shared empty rep and copies handed to
// other threads stay sound; a single RefString object is still not meant to
// be assigned from two threads at once.
template <typename Char>
class BasicRefString {
public:
    using Rep = BasicRefStringRep<Char>;

    // The shared empty text.
    BasicRefString();
    // From NUL-terminated text; null or empty shares the empty rep.
    BasicRefString(const Char* text);  // NOLINT(google-explicit-constructor)
    // From a counted run of characters (need not be terminated).
    BasicRefString(const Char* text, int32_t length);
    BasicRefString(const BasicRefString& other);
    BasicRefString& operator=(const BasicRefString& other);
    ~BasicRefString();

    const Char* c_str() const { return rep_->buffer; }
    int32_t length() const { return rep_->length; }
    int32_t hash() const { return rep_->hash; }
    bool empty() const { return rep_->length == 0; }
    // True when both share one rep (the cheap part of equality).
    bool sharesRepWith(const BasicRefString& other) const { return rep_ == other.rep_; }

    template <typename C>
    friend BasicRefString<C> operator+(const BasicRefString<C>& a, const BasicRefString<C>& b);

private:
    explicit BasicRefString(Rep* rep) : rep_(rep) {}
    static Rep* EmptyRep();
    static Rep* NewInline(int32_t length);
    static void Release(Rep* rep);
    Rep* rep_;
};

// Wide shared text.  Equality: same rep, or the same length and hash and
// UniCompareString calls the texts equal.
class RefString : public BasicRefString<WCHAR> {
public:
    using BasicRefString<WCHAR>::BasicRefString;
    RefString() = default;
    RefString(const BasicRefString<WCHAR>& other)  // NOLINT(google-explicit-constructor)
        : BasicRefString<WCHAR>(other) {}
    // From ANSI (code page 1252) text.
    static RefString FromAnsi(const char* ansi);

    bool equals(const RefString& other) const;
    bool equals(const WCHAR* text) const;
    bool operator==(const RefString& other) const { return equals(other); }
    bool operator==(const WCHAR* text) const { return equals(text); }
};

// The same over 8-bit code page 1252 characters; equality compares bytes.
class RefNarrowString : public BasicRefString<char> {
public:
    using BasicRefString<char>::BasicRefString;
    RefNarrowString() = default;
    RefNarrowString(const BasicRefString<char>& other)  // NOLINT(google-explicit-constructor)
        : BasicRefString<char>(other) {}
    // Encodes with EncodeCp1252; throws Exception when a run cannot be encoded.
    static RefNarrowString FromWide(const WCHAR* wide);

    bool equals(const RefNarrowString& other) const;
    bool operator==(const RefNarrowString& other) const { return equals(other); }
};

// The library's exception: thrown only by the code-page-1252 encoder.
class Exception {
public:
    explicit Exception(RefString message, int32_t code = 0) : message_(message), code_(code) {}
    const RefString& message() const { return message_; }
    int32_t code() const { return code_; }

private:
    RefString message_;
    int32_t code_;
};

// Temporary conversions with the ANSI code page.  The result belongs to the
// calling thread and stays valid until the same thread calls the same function
// again; other threads never touch it.  Null input gives an empty text.
const WCHAR* TempWideFromAnsi(const char* ansi);
const char* TempAnsiFromWide(const WCHAR* wide);
// Frees the calling thread's two conversion buffers (shut-down of the program
// entry; worker threads free theirs when they end).
void Conversion_FreeBuffers();

// ANSI copy in one process-wide buffer that the next call frees; null gives
// null.  User-interface thread only.
const char* SharedAnsiFromWide(const WCHAR* wide);

// Bounded wide printf (%s is a wide string, %c a wide character) into buffer
// of capacity characters including the terminator.  Returns the characters
// written, or -1 (buffer then empty) when formatting fails or does not fit.
int FormatText(WCHAR* buffer, int capacity, const WCHAR* format, ...);
int FormatTextV(WCHAR* buffer, int capacity, const WCHAR* format, va_list args);

// Wide text to code page 1252: U+F000..U+F0FF (symbol-font characters) become
// their low byte, every other run goes through WideCharToMultiByte(1252).
// out null: *size receives the bytes needed (no terminator).  Otherwise writes
// at most *size bytes and sets *size to the bytes written.  Throws Exception
// when a run cannot be converted or does not fit.
void EncodeCp1252(const WCHAR* wide, char* out, int* size);
// One run (length characters) into out/room; returns bytes written or, with a
// null out, needed.  Throws Exception on failure.
int EncodeCp1252Run(const WCHAR* run, int length, char* out, int room);

// 1 when the text holds a CJK, kana or Hangul character; 0 otherwise.
int Text_HasCjk(const WCHAR* text);
// Searches pattern from *position (0 when position is null); with wholeWord a
// match may not touch a letter on either side.  1 and *position = index, or 0.
int Text_Find(const WCHAR* text, const WCHAR* pattern, bool caseSensitive, bool wholeWord,
              int* position);
// Runs of decimal digits (first 15 digits of each, saturating to INT32_MAX)
// into numbers[0..7]; returns how many were found.
int Text_ParseNumbers(const WCHAR* text, int32_t numbers[8]);
// Pointer just past the last occurrence of character in text; the start of
// the text when there is none.
const WCHAR* FindLastCharW(const WCHAR* text, WCHAR character);
WCHAR* FindLastCharW(WCHAR* text, WCHAR character);

// Length of a NUL-terminated wide text (0 for null).
int32_t Text_Length(const WCHAR* text);
// Copies at most capacity - 1 characters and terminates; false when cut.
bool Text_Copy(WCHAR* destination, int capacity, const WCHAR* source);
// Appends within capacity; false (destination unchanged) when it would not fit.
bool Text_Append(WCHAR* destination, int capacity, const WCHAR* source);
// destination = a + b + c (null parts count as empty); false with an empty
// destination when the whole would not fit.
bool Text_Join(WCHAR* destination, int capacity, const WCHAR* a, const WCHAR* b,
               const WCHAR* c = nullptr);
