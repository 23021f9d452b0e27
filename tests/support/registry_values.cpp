/*
 * Sets the default value of a key under HKEY_LOCAL_MACHINE, creating the key when it is absent.
 */
#include "support/registry_values.h"

namespace testsupport {

void SetMachineDefaultValue(const std::u16string& keyPath, const std::u16string& text, REGSAM view,
                            bool dword) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                    KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | view, nullptr, &key,
                    &disposition);
    // A failed create, for instance without administrator rights, leaves key null, and nothing is
    // written or reported.
    if (!key) return;
    if (dword) {
        const DWORD one = 1;
        RegSetValueExW(key, nullptr, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    } else {
        // The size is in bytes and includes the terminator, so "ab" passes 6.
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    }
    RegCloseKey(key);
}

}  // namespace testsupport
