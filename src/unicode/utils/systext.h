// A text in the encoding of the system calls in use, for texts that travel in
// message parameters or in buffers a system call fills (window texts,
// registry values).
#pragma once

#include "unicode/utils/str.h"

class SysText {
public:
    // From a wide text: wide mode holds the caller's pointer; narrow mode owns
    // an ANSI copy.
    explicit SysText(const WCHAR* text);
    // Around a buffer that a system call fills (not owned); it is read as
    // narrow or wide by the mode in use.
    struct FilledBySystem {};
    SysText(void* buffer, FilledBySystem);
    SysText(const SysText&) = delete;
    SysText& operator=(const SysText&) = delete;
    ~SysText();

    bool narrow() const { return narrow_; }
    // The pointer to hand to the system call.
    const void* data() const { return text_; }
    void* data() { return text_; }
    // The text as a RefString (ANSI converted with code page 1252); without a
    // text pointer the held shared string.
    RefString toString() const;

private:
    bool narrow_ = false;
    RefString shared_;
    void* text_ = nullptr;
    bool owned_ = false;
};
