// The wide formatter, written for Windows rules: in a wide format %s and %c are
// wide, %ld is 32-bit, and a text that does not fit gives -1 and an empty buffer.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/crt/internal/utf.h"
#include "platform/win32/crt.h"

namespace {

// Writes into the caller's buffer while there is room for the text and its
// terminator, and counts every character, written or not.
class Writer {
public:
    Writer(char16_t* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}

    void Put(char16_t c) {
        // The last slot is kept for the terminator. With capacity 4, "abc" goes to slots 0 to 2
        // and length_ ends at 3; a fourth character fails 3 + 1 < 4, so it is counted but not
        // stored.
        if (length_ + 1 < capacity_) buffer_[length_] = c;
        ++length_;
    }
    void Repeat(char16_t c, size_t count) {
        // Hopeless ends the loop early, so a huge width such as %2000000000d takes no more steps
        // than the buffer has room for. When only measuring, the full count is walked.
        for (size_t i = 0; i < count && !Hopeless(); ++i) Put(c);
    }
    // Once past the capacity the result is -1 whatever follows, unless the
    // caller only measures.
    bool Hopeless() const { return buffer_ && length_ >= capacity_; }
    size_t Length() const { return length_; }

private:
    char16_t* buffer_;
    size_t capacity_;
    size_t length_ = 0;
};

// Format starts a new one at each '%', so nothing carries over to the next conversion. Precision
// needs -1 for absent because 0 has a meaning: %.0s prints no text.
struct Field {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    int width = 0;
    int precision = -1;  // -1: none given
};

enum class Size { Default, Char, Short, Long, LongLong, Pointer, LongDouble };

// Pads a piece of text to the width: the prefix (sign, 0x) stays before zeros.
void Emit(Writer& out, const Field& field, std::u16string_view prefix, std::u16string_view body,
          bool zeroPad) {
    // The width covers the prefix too. For %+06d and 42 the prefix is "+" and the body "42", so
    // length is 3, pad is 3 and the result is "+00042"; without the zero flag three blanks go
    // before the sign.
    const size_t length = prefix.size() + body.size();
    const size_t pad =
        field.width > 0 && static_cast<size_t>(field.width) > length ? field.width - length : 0;
    if (!field.left && !zeroPad) out.Repeat(u' ', pad);
    for (char16_t c : prefix) out.Put(c);
    if (!field.left && zeroPad) out.Repeat(u'0', pad);
    for (char16_t c : body) {
        if (out.Hopeless()) return;
        out.Put(c);
    }
    if (field.left) out.Repeat(u' ', pad);
}

void EmitInteger(Writer& out, const Field& field, char16_t conversion, uint64_t magnitude,
                 bool negative, bool isSigned) {
    const unsigned base = conversion == u'o'                           ? 8
                          : (conversion == u'x' || conversion == u'X') ? 16
                                                                       : 10;
    const char* digitSet = conversion == u'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    // Large enough for the longest case, a 64-bit value in octal, which takes 22 digits. They are
    // produced lowest first and copied in reverse below.
    char16_t digits[32];
    int count = 0;
    for (uint64_t v = magnitude; v != 0; v /= base) digits[count++] = digitSet[v % base];
    std::u16string body;
    // The digit loop yields nothing for 0, so the default minimum of 1 is what prints "0"; an
    // explicit precision of 0 leaves the body empty. %.5d with 42 gets three zeros: "00042".
    const int minimumDigits = field.precision >= 0 ? field.precision : 1;
    for (int i = count; i < minimumDigits; ++i) body.push_back(u'0');
    for (int i = count - 1; i >= 0; --i) body.push_back(digits[i]);
    // The octal # flag only guarantees a leading 0: 8 becomes "010", while %#.3o already has "010"
    // from the precision and gets no more. An empty body, from 0 with precision 0, becomes "0".
    if (base == 8 && field.alternate && (body.empty() || body.front() != u'0'))
        body.insert(body.begin(), u'0');

    std::u16string prefix;
    if (isSigned) {
        if (negative)
            prefix = u"-";
        else if (field.plus)
            prefix = u"+";
        else if (field.space)
            prefix = u" ";
    }
    // Zero gets no 0x even with #. Replacing the prefix loses no sign, since Format passes
    // isSigned as false for hexadecimal.
    if (base == 16 && field.alternate && magnitude != 0)
        prefix = conversion == u'X' ? u"0X" : u"0x";
    // A given precision or the - flag switches zero padding off: %08.3d with 5 gives five blanks
    // and "005".
    Emit(out, field, prefix, body, field.zero && !field.left && field.precision < 0);
}

void EmitFloat(Writer& out, const Field& field, char16_t conversion, double value) {
    // The digits come from the C library, which the Windows runtime matches
    // for these conversions; flags, width and precision go with them.
    char format[32];
    char* f = format;
    *f++ = '%';
    if (field.left) *f++ = '-';
    if (field.plus) *f++ = '+';
    if (field.space) *f++ = ' ';
    if (field.alternate) *f++ = '#';
    if (field.zero) *f++ = '0';
    *f++ = '*';
    *f++ = '.';
    *f++ = '*';
    *f++ = static_cast<char>(conversion);
    *f = 0;
    // The built format contains .* whatever the flags, so a missing precision must be filled in; 6
    // is the C default for f, e and g.
    const int precision = field.precision >= 0 ? field.precision : 6;
    char small[128];
    int length = std::snprintf(small, sizeof small, format, field.width, precision, value);
    if (length < 0) return;
    std::string large;
    const char* text = small;
    // snprintf returns the length without the terminator, so a result equal to the array size was
    // already cut short. %f of 1e300 needs 308 characters and takes the second pass.
    if (static_cast<size_t>(length) >= sizeof small) {
        large.resize(static_cast<size_t>(length) + 1);
        std::snprintf(large.data(), large.size(), format, field.width, precision, value);
        text = large.c_str();
    }
    for (int i = 0; i < length && !out.Hopeless(); ++i)
        out.Put(static_cast<unsigned char>(text[i]));
}

void EmitWideText(Writer& out, const Field& field, const char16_t* text) {
    if (!text) text = u"(null)";
    size_t length = 0;
    // The precision is tested before the character is read, so %.3s reads at most three characters
    // and works on text without a terminator.
    while ((field.precision < 0 || length < static_cast<size_t>(field.precision)) && text[length])
        ++length;
    Emit(out, field, {}, std::u16string_view(text, length), false);
}

void EmitNarrowText(Writer& out, const Field& field, const char* text) {
    if (!text) text = "(null)";
    size_t length = 0;
    while ((field.precision < 0 || length < static_cast<size_t>(field.precision)) && text[length])
        ++length;
    Emit(out, field, {}, platform::crt::WideFromCp1252(std::string_view(text, length)), false);
}

// Reads decimal digits and leaves p on the first character that isn't one. With no digits it
// returns 0, so a missing width is 0 and "%.f" means precision 0.
int ReadNumber(const char16_t*& p) {
    int64_t value = 0;
    while (*p >= u'0' && *p <= u'9') {
        value = value * 10 + (*p++ - u'0');
        // Clamping after each digit keeps the next multiplication well inside 64 bits, however
        // many digits follow.
        if (value > INT_MAX) value = INT_MAX;
    }
    return static_cast<int>(value);
}

// Returns false for a format the runtime rejects.
bool Format(Writer& out, const char16_t* format, va_list* arguments) {
    for (const char16_t* p = format; *p; ++p) {
        if (out.Hopeless()) return true;
        if (*p != u'%') {
            out.Put(*p);
            continue;
        }
        ++p;
        Field field;
        for (;; ++p) {
            if (*p == u'-')
                field.left = true;
            else if (*p == u'+')
                field.plus = true;
            else if (*p == u' ')
                field.space = true;
            else if (*p == u'#')
                field.alternate = true;
            else if (*p == u'0')
                field.zero = true;
            else
                break;
        }
        if (*p == u'*') {
            ++p;
            int width = va_arg(*arguments, int);
            // A negative * width means left-aligned with the absolute value as width. INT_MIN has
            // no positive counterpart in int and is replaced by INT_MAX.
            if (width < 0) {
                field.left = true;
                width = width == INT_MIN ? INT_MAX : -width;
            }
            field.width = width;
        } else {
            field.width = ReadNumber(p);
        }
        if (*p == u'.') {
            ++p;
            if (*p == u'*') {
                ++p;
                const int precision = va_arg(*arguments, int);
                field.precision = precision < 0 ? -1 : precision;
            } else {
                field.precision = ReadNumber(p);
            }
        }
        Size size = Size::Default;
        bool wideText = true;    // %s and %c in a wide format
        bool textSized = false;  // h, l or w given for %s / %c
        // The longer I64 and I32 must be tried before the lone I, which would leave their digits
        // to be taken as the conversion. The && chain stops at the first mismatch, before reading
        // past the terminator.
        if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
            size = Size::LongLong;
            p += 3;
        } else if (p[0] == u'I' && p[1] == u'3' && p[2] == u'2') {
            size = Size::Default;
            p += 3;
        } else if (*p == u'I' || *p == u'z' || *p == u't') {
            size = Size::Pointer;
            ++p;
        } else if (*p == u'j') {
            size = Size::LongLong;
            ++p;
        } else if (*p == u'h') {
            ++p;
            size = Size::Short;
            if (*p == u'h') {
                size = Size::Char;
                ++p;
            }
            // h makes the text narrow for both %hs and %hS. The l and w prefixes set only
            // textSized and so leave it wide.
            wideText = false;
            textSized = true;
        } else if (*p == u'l') {
            ++p;
            size = Size::Long;
            if (*p == u'l') {
                size = Size::LongLong;
                ++p;
            }
            textSized = true;
        } else if (*p == u'w') {
            ++p;
            textSized = true;
        } else if (*p == u'L') {
            ++p;
            size = Size::LongDouble;
        }

        const char16_t conversion = *p;
        switch (conversion) {
            case u'%':
                out.Put(u'%');
                break;
            case u'd':
            case u'i': {
                int64_t value;
                // Arguments narrower than int arrive promoted, so they are read as int and then
                // cut down: %hd with 65535 gives -1.
                switch (size) {
                    case Size::LongLong:
                        value = va_arg(*arguments, long long);
                        break;
                    case Size::Pointer:
                        value = va_arg(*arguments, intptr_t);
                        break;
                    case Size::Short:
                        value = static_cast<short>(va_arg(*arguments, int));
                        break;
                    case Size::Char:
                        value = static_cast<signed char>(va_arg(*arguments, int));
                        break;
                    default:
                        value = va_arg(*arguments, int);
                        break;  // long is 32-bit here
                }
                // Negating in unsigned arithmetic is defined for the smallest 64-bit value too,
                // where -value would overflow.
                const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : value;
                EmitInteger(out, field, conversion, magnitude, value < 0, true);
                break;
            }
            case u'u':
            case u'x':
            case u'X':
            case u'o': {
                uint64_t value;
                switch (size) {
                    case Size::LongLong:
                        value = va_arg(*arguments, unsigned long long);
                        break;
                    case Size::Pointer:
                        value = va_arg(*arguments, uintptr_t);
                        break;
                    case Size::Short:
                        value = static_cast<unsigned short>(va_arg(*arguments, unsigned));
                        break;
                    case Size::Char:
                        value = static_cast<unsigned char>(va_arg(*arguments, unsigned));
                        break;
                    default:
                        value = va_arg(*arguments, unsigned);
                        break;
                }
                EmitInteger(out, field, conversion, value, false, false);
                break;
            }
            case u'p': {
                Field pointer = field;
                // The precision gives a fixed count of digits, 16 for 8-byte pointers, and also
                // turns the zero flag off. A null pointer prints as all zeros.
                pointer.precision = 2 * sizeof(void*);
                pointer.alternate = false;
                EmitInteger(out, pointer, u'X',
                            reinterpret_cast<uintptr_t>(va_arg(*arguments, void*)), false, false);
                break;
            }
            case u'f':
            case u'F':
            case u'e':
            case u'E':
            case u'g':
            case u'G':
            case u'a':
            case u'A':
                EmitFloat(out, field, conversion, va_arg(*arguments, double));
                break;
            case u'c':
            case u'C': {
                // Without a length prefix the lower-case letter is wide and the capital narrow; a
                // prefix of h, l or w overrides the case of the letter.
                const bool wide = textSized ? wideText : conversion == u'c';
                const int value = va_arg(*arguments, int);
                const char16_t character =
                    wide ? static_cast<char16_t>(value)
                         : platform::crt::WideFromCp1252(static_cast<unsigned char>(value));
                Emit(out, field, {}, std::u16string_view(&character, 1), false);
                break;
            }
            case u's':
            case u'S': {
                const bool wide = textSized ? wideText : conversion == u's';
                if (wide)
                    EmitWideText(out, field, va_arg(*arguments, const char16_t*));
                else
                    EmitNarrowText(out, field, va_arg(*arguments, const char*));
                break;
            }
            default:
                return false;  // %n, unknown conversions, a format ending in '%'
        }
    }
    return true;
}

}  // namespace

int _vsnwprintf(char16_t* buffer, size_t capacity, const char16_t* format, va_list arguments) {
    if (!format || (!buffer && capacity != 0)) {
        if (buffer && capacity) buffer[0] = 0;
        return -1;
    }
    Writer out(buffer, capacity);
    // Format needs a pointer to a va_list. Where va_list is an array type, the parameter has
    // decayed and its address has the wrong type, so a real local copy is used. The caller's list
    // also stays unread.
    va_list copy;
    va_copy(copy, arguments);
    const bool valid = Format(out, format, &copy);
    va_end(copy);
    const size_t length = out.Length();
    // The measured length leaves out the terminator, so a buffer for the text needs one place
    // more. This return must come before the capacity test, which a capacity of 0 would fail for
    // each length.
    if (!buffer) return valid && length <= INT_MAX ? static_cast<int>(length) : -1;
    // A length equal to the capacity fails too, because the terminator needs a slot. Text already
    // stored is hidden by emptying the buffer.
    if (!valid || length >= capacity || length > INT_MAX) {
        if (capacity) buffer[0] = 0;
        return -1;
    }
    buffer[length] = 0;
    return static_cast<int>(length);
}

int _snwprintf(char16_t* buffer, size_t capacity, const char16_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = _vsnwprintf(buffer, capacity, format, arguments);
    va_end(arguments);
    return result;
}

int vswprintf(char16_t* buffer, size_t capacity, const char16_t* format, va_list arguments) {
    // Overflow therefore gives -1 and an empty buffer here as well.
    return _vsnwprintf(buffer, capacity, format, arguments);
}

int swprintf(char16_t* buffer, size_t capacity, const char16_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = _vsnwprintf(buffer, capacity, format, arguments);
    va_end(arguments);
    return result;
}
