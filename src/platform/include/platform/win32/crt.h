// The wide C runtime over char16_t, the code-page conversions and the file
// calls, with the semantics the system expects of Windows.
//
// Text: the wide functions take char16_t (UTF-16).  They are overloads of the
// C library's wchar_t names (wcslen, wcscmp, towupper, swprintf …) that only
// bind to char16_t arguments, so a call with u"..." text can never reach
// glibc's 32-bit wchar_t versions.  Case folding and character classes use
// fixed tables, never the process locale:
//   letters    ASCII, Latin-1 (U+00AA, U+00B5, U+00BA, U+00C0–U+00FF but not
//              × and ÷), Latin Extended-A (U+0100–U+017F), Greek
//              (U+0386–U+03CE), Cyrillic (U+0400–U+045F);
//   case pairs ASCII, Latin-1 (ÿ ↔ Ÿ U+0178 included), Latin Extended-A pairs
//              (İ, ı, ĸ, ŉ and ſ have no mapping, so ASCII text always folds
//              as ASCII), Greek Α–Ω ↔ α–ω, Cyrillic U+0400–U+042F ↔ U+0430–U+045F;
//   digits     '0'–'9' only;
//   space      U+0009–U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000–U+200A,
//              U+2028, U+2029, U+202F, U+205F, U+3000.
//
// Paths: every call taking a path maps it to the host first.  The Linux root
// is drive Z: ("Z:\home\u\a.wav" is /home/u/a.wav); '/' and '\' both separate;
// a relative path is taken against the current directory; a root-relative path
// ("\Maker") is on the current drive, which is always Z:, so it means
// /Maker.  Other drive letters do not exist (ERROR_PATH_NOT_FOUND, ENOENT);
// UNC and device paths ("\\server\x", "\\.\X:") are refused
// (ERROR_BAD_PATHNAME, EINVAL).  A component that does not exist with its exact
// case is looked up case-insensitively, one component at a time.  A full path
// of MAX_PATH (260) characters or more is refused (ERROR_FILENAME_EXCED_RANGE,
// ENAMETOOLONG), never cut.  The characters < > : " | ? * and controls are not
// allowed in names (ERROR_INVALID_NAME, EINVAL).
//
// Errors: the C runtime calls set errno as the Windows runtime does; every call
// also leaves a Win32 code for GetLastError.  All calls are safe on any thread
// (the current directory is process-wide, as on Windows).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/win32/types.h"

// ---------------------------------------------------------------------------
// Win32 error codes the C runtime and file calls leave for GetLastError.
#ifndef ERROR_SUCCESS
#define ERROR_SUCCESS 0L
#endif
#ifndef ERROR_FILE_NOT_FOUND
#define ERROR_FILE_NOT_FOUND 2L
#endif
#ifndef ERROR_PATH_NOT_FOUND
#define ERROR_PATH_NOT_FOUND 3L
#endif
#ifndef ERROR_ACCESS_DENIED
#define ERROR_ACCESS_DENIED 5L
#endif
#ifndef ERROR_INVALID_HANDLE
#define ERROR_INVALID_HANDLE 6L
#endif
#ifndef ERROR_NOT_ENOUGH_MEMORY
#define ERROR_NOT_ENOUGH_MEMORY 8L
#endif
#ifndef ERROR_NOT_SAME_DEVICE
#define ERROR_NOT_SAME_DEVICE 17L
#endif
#ifndef ERROR_NO_MORE_FILES
#define ERROR_NO_MORE_FILES 18L
#endif
#ifndef ERROR_WRITE_PROTECT
#define ERROR_WRITE_PROTECT 19L
#endif
#ifndef ERROR_GEN_FAILURE
#define ERROR_GEN_FAILURE 31L
#endif
#ifndef ERROR_SHARING_VIOLATION
#define ERROR_SHARING_VIOLATION 32L
#endif
#ifndef ERROR_FILE_EXISTS
#define ERROR_FILE_EXISTS 80L
#endif
#ifndef ERROR_INVALID_PARAMETER
#define ERROR_INVALID_PARAMETER 87L
#endif
#ifndef ERROR_DISK_FULL
#define ERROR_DISK_FULL 112L
#endif
#ifndef ERROR_INSUFFICIENT_BUFFER
#define ERROR_INSUFFICIENT_BUFFER 122L
#endif
#ifndef ERROR_INVALID_NAME
#define ERROR_INVALID_NAME 123L
#endif
#ifndef ERROR_DIR_NOT_EMPTY
#define ERROR_DIR_NOT_EMPTY 145L
#endif
#ifndef ERROR_BAD_PATHNAME
#define ERROR_BAD_PATHNAME 161L
#endif
#ifndef ERROR_ALREADY_EXISTS
#define ERROR_ALREADY_EXISTS 183L
#endif
#ifndef ERROR_FILENAME_EXCED_RANGE
#define ERROR_FILENAME_EXCED_RANGE 206L
#endif
#ifndef ERROR_DIRECTORY
#define ERROR_DIRECTORY 267L
#endif
#ifndef ERROR_INVALID_FLAGS
#define ERROR_INVALID_FLAGS 1004L
#endif
#ifndef ERROR_NO_UNICODE_TRANSLATION
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#endif

// ---------------------------------------------------------------------------
// Wide strings.  Same contracts as the C library's wide functions.
size_t wcslen(const char16_t* text);
size_t wcsnlen(const char16_t* text, size_t maximum);
char16_t* wcscpy(char16_t* destination, const char16_t* source);
// Copies at most count characters and pads with NULs; no terminator when the
// source is count characters or longer (C semantics).
char16_t* wcsncpy(char16_t* destination, const char16_t* source, size_t count);
char16_t* wcscat(char16_t* destination, const char16_t* source);
// Appends at most count characters and always a terminator.
char16_t* wcsncat(char16_t* destination, const char16_t* source, size_t count);
// Ordinal comparisons of UTF-16 code units.
int wcscmp(const char16_t* a, const char16_t* b);
int wcsncmp(const char16_t* a, const char16_t* b, size_t count);
// Case-insensitive: both sides folded with towlower, then compared as code units.
int _wcsicmp(const char16_t* a, const char16_t* b);
int _wcsnicmp(const char16_t* a, const char16_t* b, size_t count);
const char16_t* wcschr(const char16_t* text, char16_t character);
char16_t* wcschr(char16_t* text, char16_t character);
const char16_t* wcsrchr(const char16_t* text, char16_t character);
char16_t* wcsrchr(char16_t* text, char16_t character);
const char16_t* wcsstr(const char16_t* text, const char16_t* pattern);
char16_t* wcsstr(char16_t* text, const char16_t* pattern);
// A malloc'd copy (free with free()); null when out of memory.
char16_t* _wcsdup(const char16_t* text);

// Character classes and case over the fixed tables above.  The int forms keep
// arithmetic results (c + 1) away from glibc's locale-driven versions.
int iswalpha(char16_t c);
int iswalnum(char16_t c);
int iswupper(char16_t c);
int iswlower(char16_t c);
int iswdigit(char16_t c);
int iswspace(char16_t c);
char16_t towupper(char16_t c);
char16_t towlower(char16_t c);
int iswalpha(int c);
int iswalnum(int c);
int iswupper(int c);
int iswlower(int c);
int iswdigit(int c);
int iswspace(int c);
int towupper(int c);
int towlower(int c);

// Decimal: leading white space, an optional sign, digits.  Beyond the int32
// range the result saturates to INT_MAX / INT_MIN (errno ERANGE); no digits
// give 0.
int _wtoi(const char16_t* text);
LONG _wtol(const char16_t* text);
// Decimal or exponent form read in the "C" locale; 0.0 when nothing parses.
double _wtof(const char16_t* text);

// ---------------------------------------------------------------------------
// Formatting.  Windows rules in a wide format: %s and %c take wide text,
// %S, %hs and %hc narrow (code page 1252), %ls, %ws and %lc wide.
// %ld and %lu are 32-bit (LONG), %lld / %I64d 64-bit, %Id pointer-sized.
// Flags - + space # 0, width and precision (also *), conversions
// d i u x X o c s S f F e E g G a A p (pointer as 16 upper-case hex digits) %%.
// capacity counts characters including the terminator.  Returns the number of
// characters written (without the terminator), or -1 when the text with its
// terminator does not fit or the format is invalid (unknown conversion, %n):
// the buffer then holds an empty text.  Nothing is written past capacity.
// With a null buffer and capacity 0 the length the text needs is returned.
int _snwprintf(char16_t* buffer, size_t capacity, const char16_t* format, ...);
int _vsnwprintf(char16_t* buffer, size_t capacity, const char16_t* format, va_list arguments);
int swprintf(char16_t* buffer, size_t capacity, const char16_t* format, ...);
int vswprintf(char16_t* buffer, size_t capacity, const char16_t* format, va_list arguments);

// ---------------------------------------------------------------------------
// Code pages.  CP_ACP, CP_THREAD_ACP and CP_WINANSI are Windows-1252.
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_WINANSI 1004
#define CP_UTF8 65001
#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_NO_BEST_FIT_CHARS 0x00000400

// count -1: the text runs to its NUL, which is converted too.  An output
// size of 0 returns the size needed.  Returns 0 with ERROR_INSUFFICIENT_BUFFER
// when the output is too small, ERROR_INVALID_PARAMETER for a bad argument or
// code page, ERROR_INVALID_FLAGS for flags other than those defined above,
// ERROR_NO_UNICODE_TRANSLATION for bad UTF-8 with MB_ERR_INVALID_CHARS
// (without it, bad UTF-8 becomes U+FFFD).  Every 1252 byte maps, the five
// unassigned ones (0x81 0x8D 0x8F 0x90 0x9D) to the control of the same value.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceBytes, LPWSTR output,
                        int outputChars);
// A character without a 1252 form becomes the default character ('?' unless
// given); there are no best-fit look-alikes.  defaultChar and usedDefaultChar
// must be null for CP_UTF8.  Unpaired surrogates become U+FFFD in UTF-8.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceChars, LPSTR output,
                        int outputBytes, LPCSTR defaultChar, LPBOOL usedDefaultChar);

#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_INVARIANT 0x007F
#define NORM_IGNORECASE 0x00000001
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3
// Ordinal comparison of UTF-16 code units, folded with towlower under
// NORM_IGNORECASE; the locale is accepted and ignored.  Counts of -1 mean
// NUL-terminated.  0 with ERROR_INVALID_FLAGS for any other flag.
int CompareStringW(LCID locale, DWORD flags, LPCWSTR a, int aChars, LPCWSTR b, int bChars);
// Both texts are read as code page 1252 and compared as CompareStringW does.
int CompareStringA(LCID locale, DWORD flags, LPCSTR a, int aBytes, LPCSTR b, int bBytes);

// ---------------------------------------------------------------------------
// Files and folders.
//
// Modes: r w a with optional + and b ("rb", "wb", "ab+", "rb+", "r+b" …);
// always binary (no newline translation, "t" is accepted and changes nothing).
// Opening a folder fails (EACCES).  Null with errno on failure.
FILE* _wfopen(const char16_t* path, const char16_t* mode);
// 0 on success.  Files only: a folder is refused (EACCES).  A symbolic link is
// removed itself, never its target.
int _wremove(const char16_t* path);
// Fails when the destination exists (EACCES, ERROR_ALREADY_EXISTS), unlike
// POSIX rename.  Changing only the case of a name is allowed.
int _wrename(const char16_t* oldPath, const char16_t* newPath);
// 0 on success; -1 on any failure, "already exists" (EEXIST) included.
int _wmkdir(const char16_t* path);
int _mkdir(const char* path);  // path in code page 1252
// Removes an empty folder; 0 or -1.
int _wrmdir(const char16_t* path);
int _rmdir(const char* path);  // path in code page 1252

// Truncates or extends (with zeros) the open file to size bytes; 0 or -1.
int _chsize(int fileDescriptor, LONG size);
int _chsize_s(int fileDescriptor, int64_t size);
int _fileno(FILE* stream);

#define _A_NORMAL 0x00
#define _A_RDONLY 0x01
#define _A_HIDDEN 0x02
#define _A_SYSTEM 0x04
#define _A_SUBDIR 0x10
#define _A_ARCH 0x20

typedef uint32_t _fsize_t;
// The find record: 64-bit times (seconds since 1970), a 32-bit size (files of
// 4 GiB and more report 0xFFFFFFFF) and a 260-character name.
struct _wfinddata64i32_t {
    unsigned attrib;
    int64_t time_create;  // the host keeps no creation time: the write time
    int64_t time_access;
    int64_t time_write;
    _fsize_t size;
    char16_t name[260];
};
struct _finddata64i32_t {
    unsigned attrib;
    int64_t time_create;
    int64_t time_access;
    int64_t time_write;
    _fsize_t size;
    char name[260];  // code page 1252
};
typedef _wfinddata64i32_t _wfinddata_t;
typedef _finddata64i32_t _finddata_t;

// The pattern's last component may hold DOS wildcards * and ?, matched
// case-insensitively ("*.*" matches every name, "a.*" also matches "a").
// "." and ".." are returned first, then the names in case-insensitive order.
// Folders carry _A_SUBDIR.  A symbolic link is reported as the file it points
// to, or, when it points to a folder or nowhere, as a plain file (attribute 0,
// size 0), so that a walker never follows it into a folder.  Returns a handle,
// or -1 (errno ENOENT) when nothing matches.
intptr_t _wfindfirst(const char16_t* pattern, _wfinddata_t* record);
// 0, or -1 (ENOENT) when no entry is left.
int _wfindnext(intptr_t handle, _wfinddata_t* record);
intptr_t _findfirst(const char* pattern, _finddata_t* record);
int _findnext(intptr_t handle, _finddata_t* record);
// 0, or -1 (EINVAL) for an unknown handle.
int _findclose(intptr_t handle);

#define _MAX_DRIVE 3
#define _MAX_DIR 256
#define _MAX_FNAME 256
#define _MAX_EXT 256
// Splits without touching the disk: drive ("Z:"), folder with its trailing
// backslash, name, extension with its dot.  Any output may be null; outputs
// hold at most _MAX_DRIVE, _MAX_DIR, _MAX_FNAME and _MAX_EXT characters with the
// terminator (a longer part is cut).
void _wsplitpath(const char16_t* path, char16_t* drive, char16_t* folder, char16_t* name,
                 char16_t* extension);

#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security);
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryW(LPCWSTR path);
BOOL RemoveDirectoryA(LPCSTR path);
// Files only, as _wremove.
BOOL DeleteFileW(LPCWSTR path);
// True for an existing file or folder (a link counts when its target exists).
BOOL PathFileExistsW(LPCWSTR path);
BOOL PathFileExistsA(LPCSTR path);
// FILE_ATTRIBUTE_DIRECTORY for folders, FILE_ATTRIBUTE_NORMAL for plain files,
// FILE_ATTRIBUTE_READONLY when the user may not write, and
// FILE_ATTRIBUTE_REPARSE_POINT for a symbolic link (with the kind of its
// target).  INVALID_FILE_ATTRIBUTES with ERROR_FILE_NOT_FOUND or
// ERROR_PATH_NOT_FOUND.
DWORD GetFileAttributesW(LPCWSTR path);
DWORD GetFileAttributesA(LPCSTR path);

// The buffer protocol of these three: the length without the terminator when
// it fits in size characters, else the size needed with the terminator (and
// nothing written); 0 on failure.
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);  // "Z:\…", no trailing '\' but at the root
BOOL SetCurrentDirectoryW(LPCWSTR path);
// Makes the path absolute in Z: form without touching the disk ("." and ".."
// resolved).  filePart, when given, points at the last component in buffer
// (null when the path ends in a backslash).
DWORD GetFullPathNameW(LPCWSTR path, DWORD size, LPWSTR buffer, LPWSTR* filePart);
// $TMPDIR or /tmp in Z: form, with a trailing backslash.
DWORD GetTempPathW(DWORD size, LPWSTR buffer);
