/*
 * Carries one text in whichever encoding the system calls take, settled once per object at
 * construction. A wide object only borrows the caller's pointer, so that text must outlive it; a
 * narrow one owns a converted copy, which the destructor frees.
 */
#include "unicode/utils/systext.h"

#include "platform/win32.h"
#include "unicode/utils/osapi.h"

SysText::SysText(const WCHAR* text) : narrow_(!OS_UseWideApi()) {
    if (!text) return;
    if (!narrow_) {
        text_ = const_cast<WCHAR*>(text);
        return;
    }
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The copy gets twice the converted size, so 5 bytes give 10; a failed conversion leaves two
    // zero bytes, an empty text.
    const int capacity = bytes > 0 ? 2 * bytes : 2;
    char* copy = new char[static_cast<size_t>(capacity)]();
    if (bytes > 0) WideCharToMultiByte(CP_ACP, 0, text, -1, copy, capacity, nullptr, nullptr);
    text_ = copy;
    owned_ = true;
}

SysText::SysText(void* buffer, FilledBySystem) : narrow_(!OS_UseWideApi()), text_(buffer) {}

SysText::~SysText() {
    if (owned_) delete[] static_cast<char*>(text_);
}

RefString SysText::toString() const {
    if (!text_) return shared_;
    if (narrow_) return RefString::FromAnsi(static_cast<const char*>(text_));
    return RefString(static_cast<const WCHAR*>(text_));
}
