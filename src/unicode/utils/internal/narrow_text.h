// The narrow side of the wrappers: ANSI (code page 1252) copies of wide
// arguments and the conversion of filled narrow buffers back.
#pragma once

#include <string>

#include "platform/win32.h"

// A narrow copy of a wide argument; a null argument stays null.
class NarrowText {
public:
    explicit NarrowText(const WCHAR* wide) : null_(wide == nullptr) {
        if (null_) return;
        const int bytes = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
        if (bytes <= 0) return;
        text_.assign(static_cast<size_t>(bytes), '\0');
        WideCharToMultiByte(CP_ACP, 0, wide, -1, text_.data(), bytes, nullptr, nullptr);
        text_.resize(static_cast<size_t>(bytes) - 1);
    }
    const char* get() const { return null_ ? nullptr : text_.c_str(); }
    char* writable() { return null_ ? nullptr : text_.data(); }

private:
    bool null_;
    std::string text_;
};

// Converts the NUL-terminated narrow text into wide, at most capacity
// characters with the terminator (cut when longer).
inline void WidenInto(const char* narrow, WCHAR* wide, int capacity) {
    if (!wide || capacity <= 0) return;
    wide[0] = 0;
    if (!narrow) return;
    const int needed = MultiByteToWideChar(CP_ACP, 0, narrow, -1, nullptr, 0);
    if (needed <= 0) return;
    if (needed <= capacity) {
        MultiByteToWideChar(CP_ACP, 0, narrow, -1, wide, capacity);
        return;
    }
    std::u16string whole(static_cast<size_t>(needed), u'\0');
    MultiByteToWideChar(CP_ACP, 0, narrow, -1, whole.data(), needed);
    whole.copy(wide, static_cast<size_t>(capacity) - 1);
    wide[capacity - 1] = 0;
}

// Converts into a fixed narrow field, cut so that the terminator fits.
inline void NarrowInto(const WCHAR* wide, char* field, int capacity) {
    if (!field || capacity <= 0) return;
    field[0] = 0;
    if (!wide) return;
    const NarrowText narrow(wide);
    std::string text = narrow.get();
    if (static_cast<int>(text.size()) > capacity - 1)
        text.resize(static_cast<size_t>(capacity) - 1);
    text.copy(field, text.size());
    field[text.size()] = 0;
}
