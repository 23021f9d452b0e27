// Base types, handles and helper macros of the Windows API as the system uses
// them, written for a 64-bit Linux process.  DWORD and LONG stay 32-bit;
// WPARAM/LPARAM/LRESULT are pointer-sized; WCHAR is UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define APIENTRY
#define WINAPIV
#define CONST const
#define VOID void

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned char UCHAR;
typedef unsigned short WORD;
typedef unsigned short USHORT;
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t DWORD64;
typedef int INT;
typedef unsigned int UINT;
typedef short SHORT;
typedef char CHAR;
// A wchar_t is 32 bits on Linux, so literals for these strings need the u"" prefix; a character
// outside the basic plane takes two units, which matters wherever a length is counted in WCHARs.
typedef char16_t WCHAR;
typedef float FLOAT;
typedef uintptr_t UINT_PTR;
typedef intptr_t INT_PTR;
typedef uintptr_t ULONG_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef ptrdiff_t SSIZE_T;
// Unsigned, while LPARAM and LRESULT are signed: a negative int converted to LPARAM stays negative
// at 64 bits, but the same value passed through a UINT into a WPARAM is zero-extended.
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef LONG HRESULT;
typedef WORD ATOM;
typedef DWORD COLORREF;
typedef DWORD LCID;
typedef BYTE BOOLEAN;

typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BOOL* LPBOOL;
typedef BYTE* LPBYTE;
typedef BYTE* PBYTE;
typedef DWORD* LPDWORD;
typedef DWORD* PDWORD;
typedef LONG* LPLONG;
typedef LONG* PLONG;
typedef WORD* LPWORD;
typedef INT* LPINT;
typedef UINT* LPUINT;
typedef DWORD_PTR* PDWORD_PTR;
typedef ULONG_PTR* PULONG_PTR;

typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef WCHAR* PWSTR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* PCWSTR;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Distinct pointer types per handle kind, so a brush cannot be passed as a window.
#define MELVANTA_DECLARE_HANDLE(name) \
    struct name##__ {                 \
        int unused;                   \
    };                                \
    typedef struct name##__* name

typedef void* HANDLE;
typedef HANDLE* LPHANDLE;
typedef HANDLE* PHANDLE;
// Expands to an empty-purpose struct HWND__ and makes HWND a pointer to it. Such a pointer
// converts to HANDLE implicitly, but C++ needs a cast to come back.
MELVANTA_DECLARE_HANDLE(HWND);
MELVANTA_DECLARE_HANDLE(HINSTANCE);
MELVANTA_DECLARE_HANDLE(HKEY);
MELVANTA_DECLARE_HANDLE(HDC);
MELVANTA_DECLARE_HANDLE(HMENU);
MELVANTA_DECLARE_HANDLE(HICON);
MELVANTA_DECLARE_HANDLE(HBRUSH);
MELVANTA_DECLARE_HANDLE(HPEN);
MELVANTA_DECLARE_HANDLE(HFONT);
MELVANTA_DECLARE_HANDLE(HBITMAP);
MELVANTA_DECLARE_HANDLE(HRGN);
MELVANTA_DECLARE_HANDLE(HPALETTE);
MELVANTA_DECLARE_HANDLE(HACCEL);
MELVANTA_DECLARE_HANDLE(HMONITOR);
MELVANTA_DECLARE_HANDLE(HRSRC);
MELVANTA_DECLARE_HANDLE(HDROP);
MELVANTA_DECLARE_HANDLE(HMIDIIN);
MELVANTA_DECLARE_HANDLE(HMIDIOUT);
MELVANTA_DECLARE_HANDLE(HMMIO);
MELVANTA_DECLARE_HANDLE(HCONV);
MELVANTA_DECLARE_HANDLE(HSZ);
MELVANTA_DECLARE_HANDLE(HDDEDATA);
MELVANTA_DECLARE_HANDLE(HGLRC);
// Aliases of one type, so the compiler accepts an icon where a cursor is wanted; the same holds
// for HMODULE and HINSTANCE.
typedef HICON HCURSOR;
typedef HINSTANCE HMODULE;
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
typedef void* HGDIOBJ;
typedef HKEY* PHKEY;

// The cast through LONG_PTR widens -1 to pointer size first, giving a pointer with every bit set.
// It differs from null, so a test against null does not catch it.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

#define MAX_PATH 260

#define MAKEWORD(low, high) ((WORD)(((BYTE)((DWORD_PTR)(low) & 0xff)) | ((WORD)((BYTE)((DWORD_PTR)(high) & 0xff))) << 8))
// Each half is cut to 16 bits before joining: MAKELONG(0x1234, 0x5678) is 0x56781234. A high half
// of 0x8000 or more makes the signed result negative.
#define MAKELONG(low, high) ((LONG)(((WORD)((DWORD_PTR)(low) & 0xffff)) | ((DWORD)((WORD)((DWORD_PTR)(high) & 0xffff))) << 16))
#define LOWORD(value) ((WORD)(((DWORD_PTR)(value)) & 0xffff))
#define HIWORD(value) ((WORD)((((DWORD_PTR)(value)) >> 16) & 0xffff))
#define LOBYTE(value) ((BYTE)(((DWORD_PTR)(value)) & 0xff))
#define HIBYTE(value) ((BYTE)((((DWORD_PTR)(value)) >> 8) & 0xff))
// The DWORD step stops sign extension into the upper 32 bits: a high word of 0xFFFF with a low
// word of 0 gives 0xFFFF0000, not 0xFFFFFFFFFFFF0000.
#define MAKEWPARAM(low, high) ((WPARAM)(DWORD)MAKELONG(low, high))
#define MAKELPARAM(low, high) ((LPARAM)(DWORD)MAKELONG(low, high))
#define MAKELRESULT(low, high) ((LRESULT)(DWORD)MAKELONG(low, high))
// The cast to short restores the sign that LOWORD drops: 0xFFFB becomes -5 rather than 65531.
// Coordinates left of or above the origin depend on it.
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))

// Red sits in the lowest byte: RGB(0x11, 0x22, 0x33) is 0x00332211. The top byte stays zero, which
// leaves room for marker values such as CLR_DEFAULT.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))

#define MAKEINTRESOURCEW(id) ((LPWSTR)(ULONG_PTR)((WORD)(id)))
#define MAKEINTRESOURCEA(id) ((LPSTR)(ULONG_PTR)((WORD)(id)))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
// An id made by MAKEINTRESOURCEW fits in 16 bits, so 101 becomes the pointer value 0x65 and passes
// this test. Check before reading the pointer as a string; null passes as well.
#define IS_INTRESOURCE(ptr) ((((ULONG_PTR)(ptr)) >> 16) == 0)

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *PRECT, *LPRECT;
typedef const RECT* LPCRECT;

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *PPOINT, *LPPOINT;

typedef struct tagPOINTS {
    SHORT x;
    SHORT y;
} POINTS;

typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE, *PSIZE, *LPSIZE;

// On a little-endian machine LowPart overlays the low half of QuadPart: LowPart 5 with HighPart 1
// reads as 0x100000005. The member order must stay as it is for that to hold.
typedef union _LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef union _ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

// Two 32-bit halves need only 4-byte alignment, unlike a 64-bit integer. Combine them by shifting
// the high half left by 32 and adding the low half, rather than casting the pointer.
typedef struct _FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *LPFILETIME;

typedef struct _SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME;

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// COM basics shared by DirectSound, DirectMusic, the shell and GDI+.
typedef struct _GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID, IID, CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
typedef GUID* LPGUID;
typedef const GUID* LPCGUID;

// The eight tail bytes are compared one by one after the three leading fields; since IID and CLSID
// are the same type as GUID, this one operator serves them too.
inline bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
inline bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }

#define S_OK ((HRESULT)0)
// A success code despite its name: SUCCEEDED(S_FALSE) is true, while a comparison with S_OK is
// not.
#define S_FALSE ((HRESULT)1)
// The literal is a positive 64-bit long here; the cast to the 32-bit HRESULT turns it negative,
// which is what FAILED tests.
#define E_FAIL ((HRESULT)0x80004005L)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(WORD) == 2);
static_assert(sizeof(WPARAM) == sizeof(void*) && sizeof(LPARAM) == sizeof(void*));

// The root of the COM-style interfaces (DirectSound, DirectMusic, the shell).
// Objects are reference counted; Release deletes at zero.
struct IUnknown {
    // These three come first and in this order, as COM lays out its method table; the virtual
    // destructor follows them so that their slots do not move.
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;
#define STDMETHODCALLTYPE
