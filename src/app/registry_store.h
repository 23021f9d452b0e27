// The settings store: the section keys under "SOFTWARE\Orlevant\Melvanta\Velto"
// and reading each value with its default (a missing or unreadable value is
// stored with its default at once), writing values, and the resource path
// kept under HKEY_LOCAL_MACHINE.  Texts are always stored wide.
// User-interface thread only: one section is open at a time and a text read
// returns a shared buffer, valid until the next text read.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// Size of the text reader's buffer in characters (1024 bytes).
constexpr int kRegistryTextChars = 512;

// Opens the section under HKEY_CURRENT_USER (currentUser) or
// HKEY_LOCAL_MACHINE, creating the path when missing; null after showing the
// registry message.  OpenSettingsKey(nullptr) closes the open section and its
// parents and returns null.
HKEY OpenSettingsKey(const WCHAR* section, bool currentUser = true);

// The stored text (always terminated; longer texts are cut to the buffer) or
// the default, which is then stored.
const WCHAR* RegReadString(HKEY key, const WCHAR* name, const WCHAR* defaultText);
void RegWriteString(HKEY key, const WCHAR* name, const WCHAR* text);
// A 4-byte value of any type, else the default, which is then stored.
int32_t RegReadDword(HKEY key, const WCHAR* name, int32_t defaultValue);
void RegWriteDword(HKEY key, const WCHAR* name, int32_t value);
// "True" ignoring case reads as true; the default is stored as "True"/"False".
bool RegReadBool(HKEY key, const WCHAR* name, bool defaultValue);
void RegWriteBool(HKEY key, const WCHAR* name, bool value);
// Reads a block into buffer (*size bytes).  0: read, or missing (the default
// block of defaultSize bytes, when given, is copied and stored); 2: the stored
// block is larger than the buffer (buffer untouched); 1: any other failure
// (the default copied and stored as for a missing value).
int RegReadBinary(HKEY key, const WCHAR* name, void* buffer, DWORD* size, const void* defaultBlock,
                  DWORD defaultSize);
void RegWriteBinary(HKEY key, const WCHAR* name, const void* bytes, DWORD size);

// Start-up: a stored "ResourcePath" under HKEY_LOCAL_MACHINE's "DataPath"
// replaces g_startFolder when it names a folder holding "Resources"; a fresh
// or empty value is set to g_startFolder.
void InitResourcePath();
