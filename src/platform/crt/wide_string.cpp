// Wide string functions over char16_t.
#include <cstdlib>
#include <cstring>

#include "platform/win32/crt.h"

size_t wcslen(const char16_t* text) {
    const char16_t* end = text;
    while (*end) ++end;
    return static_cast<size_t>(end - text);
}

// The limit is tested before the unit is read, so an unterminated buffer of `maximum` units is not
// read past its end.
size_t wcsnlen(const char16_t* text, size_t maximum) {
    size_t length = 0;
    while (length < maximum && text[length]) ++length;
    return length;
}

char16_t* wcscpy(char16_t* destination, const char16_t* source) {
    char16_t* out = destination;
    while ((*out++ = *source++) != 0) {
    }
    return destination;
}

// Pads with zeros up to `count`, but writes no terminator when the source has `count` units or
// more.
char16_t* wcsncpy(char16_t* destination, const char16_t* source, size_t count) {
    size_t i = 0;
    for (; i < count && source[i]; ++i) destination[i] = source[i];
    for (; i < count; ++i) destination[i] = 0;
    return destination;
}

// The strings must not overlap: the copy would overwrite the terminator it is looking for.
char16_t* wcscat(char16_t* destination, const char16_t* source) {
    wcscpy(destination + wcslen(destination), source);
    return destination;
}

// Adds a terminator after the copied units, so the destination needs room for its old text plus
// `count` + 1 units.
char16_t* wcsncat(char16_t* destination, const char16_t* source, size_t count) {
    char16_t* out = destination + wcslen(destination);
    size_t i = 0;
    for (; i < count && source[i]; ++i) out[i] = source[i];
    out[i] = 0;
    return destination;
}

int wcscmp(const char16_t* a, const char16_t* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    // Both units widen to int first, so the difference cannot overflow and units from 0x8000 up
    // sort as positive values.
    return static_cast<int>(*a) - static_cast<int>(*b);
}

int wcsncmp(const char16_t* a, const char16_t* b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (a[i] != b[i] || !a[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
    }
    return 0;
}

// Orders by the lowercased units: '_' (0x5F) sorts before 'A', which is compared as 0x61.
int _wcsicmp(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        int left = towlower(*a);
        int right = towlower(*b);
        if (left != right || !left) return left - right;
    }
}

int _wcsnicmp(const char16_t* a, const char16_t* b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        int left = towlower(a[i]);
        int right = towlower(b[i]);
        if (left != right || !left) return left - right;
    }
    return 0;
}

const char16_t* wcschr(const char16_t* text, char16_t character) {
    for (;; ++text) {
        // Testing for a match before the end lets a search for 0 return the terminator's address.
        if (*text == character) return text;
        if (!*text) return nullptr;
    }
}

char16_t* wcschr(char16_t* text, char16_t character) {
    return const_cast<char16_t*>(wcschr(static_cast<const char16_t*>(text), character));
}

const char16_t* wcsrchr(const char16_t* text, char16_t character) {
    const char16_t* found = nullptr;
    for (;; ++text) {
        // Comes before the end test for the same reason as in wcschr: searching for 0 finds the
        // terminator.
        if (*text == character) found = text;
        if (!*text) return found;
    }
}

char16_t* wcsrchr(char16_t* text, char16_t character) {
    return const_cast<char16_t*>(wcsrchr(static_cast<const char16_t*>(text), character));
}

const char16_t* wcsstr(const char16_t* text, const char16_t* pattern) {
    if (!*pattern) return text;
    const size_t length = wcslen(pattern);
    for (; *text; ++text) {
        // The first-unit test spares most calls; wcsncmp stops at the end of `text`, so a pattern
        // longer than the remainder is not read past it.
        if (*text == *pattern && wcsncmp(text, pattern, length) == 0) return text;
    }
    return nullptr;
}

char16_t* wcsstr(char16_t* text, const char16_t* pattern) {
    return const_cast<char16_t*>(wcsstr(static_cast<const char16_t*>(text), pattern));
}

// The copy comes from malloc, so the caller releases it with free; null means the allocation
// failed.
char16_t* _wcsdup(const char16_t* text) {
    const size_t bytes = (wcslen(text) + 1) * sizeof(char16_t);
    auto* copy = static_cast<char16_t*>(std::malloc(bytes));
    if (copy) std::memcpy(copy, text, bytes);
    return copy;
}
