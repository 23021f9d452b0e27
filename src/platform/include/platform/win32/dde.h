// Dynamic data exchange (DDEML): the program's command server and the client
// that hands scores to an outside notation program.
//
// Threads: an instance belongs to the thread that called DdeInitialize.  A
// server's callback runs on that thread only, from inside its message
// retrieval (and from inside a synchronous DdeClientTransaction or DdeConnect
// of that thread).  Handles passed to a callback are valid during the call.
//
// Transport: conversations between processes of the same user, over
// Unix-domain sockets in a private per-user folder; see the dde module.
#pragma once

#include "platform/win32/types.h"

typedef HDDEDATA(CALLBACK* PFNCALLBACK)(UINT type, UINT format, HCONV conversation, HSZ string1,
                                        HSZ string2, HDDEDATA data, ULONG_PTR data1,
                                        ULONG_PTR data2);

// Conversation context; only the null context is supported.
typedef struct tagCONVCONTEXT {
    UINT cb;
    UINT wFlags;
    UINT wCountryID;
    int iCodePage;
    DWORD dwLangID;
    DWORD dwSecurity;
} CONVCONTEXT, *PCONVCONTEXT;

// Transaction classes and types.
#define XCLASS_BOOL 0x1000
#define XCLASS_DATA 0x2000
#define XCLASS_FLAGS 0x4000
#define XCLASS_NOTIFICATION 0x8000
#define XTYPF_NOBLOCK 0x0002
#define XTYPF_NODATA 0x0004
#define XTYPF_ACKREQ 0x0008

#define XTYP_ERROR (0x0000 | XCLASS_NOTIFICATION | XTYPF_NOBLOCK)
#define XTYP_ADVDATA (0x0010 | XCLASS_FLAGS)
#define XTYP_ADVREQ (0x0020 | XCLASS_DATA | XTYPF_NOBLOCK)
#define XTYP_ADVSTART (0x0030 | XCLASS_BOOL)
#define XTYP_ADVSTOP (0x0040 | XCLASS_NOTIFICATION)
#define XTYP_EXECUTE (0x0050 | XCLASS_FLAGS)
#define XTYP_CONNECT (0x0060 | XCLASS_BOOL | XTYPF_NOBLOCK)
#define XTYP_CONNECT_CONFIRM (0x0070 | XCLASS_NOTIFICATION | XTYPF_NOBLOCK)
#define XTYP_XACT_COMPLETE (0x0080 | XCLASS_NOTIFICATION)
#define XTYP_POKE (0x0090 | XCLASS_FLAGS)
#define XTYP_REGISTER (0x00A0 | XCLASS_NOTIFICATION | XTYPF_NOBLOCK)
#define XTYP_REQUEST (0x00B0 | XCLASS_DATA)
#define XTYP_DISCONNECT (0x00C0 | XCLASS_NOTIFICATION | XTYPF_NOBLOCK)
#define XTYP_UNREGISTER (0x00D0 | XCLASS_NOTIFICATION | XTYPF_NOBLOCK)
#define XTYP_WILDCONNECT (0x00E0 | XCLASS_DATA | XTYPF_NOBLOCK)
#define XTYP_MASK 0x00F0

// DdeInitialize flags.
#define APPCMD_CLIENTONLY 0x00000010L
#define APPCMD_FILTERINITS 0x00000020L
#define CBF_FAIL_SELFCONNECTIONS 0x00001000
#define CBF_FAIL_CONNECTIONS 0x00002000
#define CBF_FAIL_ADVISES 0x00004000
#define CBF_FAIL_EXECUTES 0x00008000
#define CBF_FAIL_POKES 0x00010000
#define CBF_FAIL_REQUESTS 0x00020000
#define CBF_FAIL_ALLSVRXACTIONS 0x0003f000
#define CBF_SKIP_CONNECT_CONFIRMS 0x00040000
#define CBF_SKIP_REGISTRATIONS 0x00080000
#define CBF_SKIP_UNREGISTRATIONS 0x00100000
#define CBF_SKIP_DISCONNECTS 0x00200000
#define CBF_SKIP_ALLNOTIFICATIONS 0x003c0000

// DdeNameService commands.
#define DNS_REGISTER 0x0001
#define DNS_UNREGISTER 0x0002
#define DNS_FILTERON 0x0004
#define DNS_FILTEROFF 0x0008

// Answers of XCLASS_FLAGS transactions.
#define DDE_FACK 0x8000
#define DDE_FBUSY 0x4000
#define DDE_FNOTPROCESSED 0x0000

// Code pages of string handles.
#ifndef CP_WINANSI
#define CP_WINANSI 1004
#endif
#define CP_WINUNICODE 1200

// DdeCreateDataHandle: the application, not the transaction, frees the handle.
#define HDATA_APPOWNED 0x0001

// DdeClientTransaction time-out that asks for an asynchronous transaction
// (not supported: the call fails with DMLERR_INVALIDPARAMETER).
#define TIMEOUT_ASYNC 0xFFFFFFFF

#ifndef CF_TEXT
#define CF_TEXT 1
#endif
#ifndef CF_UNICODETEXT
#define CF_UNICODETEXT 13
#endif

// DdeGetLastError codes.
#define DMLERR_NO_ERROR 0
#define DMLERR_FIRST 0x4000
#define DMLERR_ADVACKTIMEOUT 0x4000
#define DMLERR_BUSY 0x4001
#define DMLERR_DATAACKTIMEOUT 0x4002
#define DMLERR_DLL_NOT_INITIALIZED 0x4003
#define DMLERR_DLL_USAGE 0x4004
#define DMLERR_EXECACKTIMEOUT 0x4005
#define DMLERR_INVALIDPARAMETER 0x4006
#define DMLERR_LOW_MEMORY 0x4007
#define DMLERR_MEMORY_ERROR 0x4008
#define DMLERR_NOTPROCESSED 0x4009
#define DMLERR_NO_CONV_ESTABLISHED 0x400a
#define DMLERR_POKEACKTIMEOUT 0x400b
#define DMLERR_POSTMSG_FAILED 0x400c
#define DMLERR_REENTRANCY 0x400d
#define DMLERR_SERVER_DIED 0x400e
#define DMLERR_SYS_ERROR 0x400f
#define DMLERR_UNADVACKTIMEOUT 0x4010
#define DMLERR_UNFOUND_QUEUE_ID 0x4011
#define DMLERR_LAST 0x4011

// *instance must be 0 (a new instance).  APPCMD_CLIENTONLY makes a client
// that cannot register services.  Returns DMLERR_NO_ERROR or an error code.
UINT DdeInitializeW(LPDWORD instance, PFNCALLBACK callback, DWORD commands, DWORD reserved);
UINT DdeInitializeA(LPDWORD instance, PFNCALLBACK callback, DWORD commands, DWORD reserved);
// Ends every conversation, unregisters every service and frees every string
// and data handle the instance still holds.
BOOL DdeUninitialize(DWORD instance);
// The instance's last error; reading it clears it.
UINT DdeGetLastError(DWORD instance);

// String handles compare case-insensitively: equal texts give the same handle,
// which keeps the spelling it was first created with.  At most 255 characters.
HSZ DdeCreateStringHandleA(DWORD instance, LPCSTR text, int codePage);
HSZ DdeCreateStringHandleW(DWORD instance, LPCWSTR text, int codePage);
BOOL DdeFreeStringHandle(DWORD instance, HSZ string);
// Returns the length in characters without the terminator; with a buffer,
// copies at most size - 1 characters and a NUL.
DWORD DdeQueryStringA(DWORD instance, HSZ string, LPSTR buffer, DWORD size, int codePage);
DWORD DdeQueryStringW(DWORD instance, HSZ string, LPWSTR buffer, DWORD size, int codePage);
// 0 when the two handles name the same text, else -1 or 1.
int DdeCmpStringHandles(HSZ first, HSZ second);

// DNS_REGISTER offers `service`; DNS_UNREGISTER withdraws it (null: all).
// Returns nonzero on success.  One server per service name per user.
HDDEDATA DdeNameService(DWORD instance, HSZ service, HSZ reserved, UINT command);

// Null when no server answers (no such service, or the server refused).
HCONV DdeConnect(DWORD instance, HSZ service, HSZ topic, PCONVCONTEXT context);
BOOL DdeDisconnect(HCONV conversation);

// XTYP_EXECUTE, XTYP_POKE and XTYP_REQUEST.  `data` is a byte buffer of
// `size` bytes, or a data handle when size is (DWORD)-1 (freed by the call
// unless created with HDATA_APPOWNED).  Waits at most `timeoutMs` for the
// server's answer; a time-out of 0 only sends the transaction (it reaches the
// server even when the conversation is ended at once) and reports the
// acknowledgement time-out error.  Returns TRUE (execute, poke) or a data
// handle the caller frees (request); 0 on failure or when the server did not
// process the transaction (DMLERR_NOTPROCESSED, DMLERR_BUSY).  *result gets
// the server's answer flags.
HDDEDATA DdeClientTransaction(LPBYTE data, DWORD size, HCONV conversation, HSZ item, UINT format,
                              UINT type, DWORD timeoutMs, LPDWORD result);

// Copies `size` bytes from source + offset (zeros when source is null).
HDDEDATA DdeCreateDataHandle(DWORD instance, LPBYTE source, DWORD size, DWORD offset, HSZ item,
                             UINT format, UINT commands);
// Null destination: the data's size.  Else copies at most `size` bytes from
// `offset` on and returns how many.
DWORD DdeGetData(HDDEDATA data, LPBYTE destination, DWORD size, DWORD offset);
LPBYTE DdeAccessData(HDDEDATA data, LPDWORD size);
BOOL DdeUnaccessData(HDDEDATA data);
BOOL DdeFreeDataHandle(HDDEDATA data);
