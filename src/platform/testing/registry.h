// Test controls of the registry.  After ResetAll() the registry is a fresh
// in-memory store (nothing is read or written on disk) with writable HKLM.
#pragma once

#include <string>

namespace platform::testing {

// A fresh in-memory store.
void UseRegistryMemory();
// Loads the store from `path` (a missing file gives a fresh store; a damaged
// one is reported and renamed aside) and saves it there from now on.
void UseRegistryFile(const std::string& path);
// HKEY_LOCAL_MACHINE refuses writes and key creation (ERROR_ACCESS_DENIED);
// existing keys still open for reading.
void SetMachineKeysReadOnly(bool readOnly);

}  // namespace platform::testing
