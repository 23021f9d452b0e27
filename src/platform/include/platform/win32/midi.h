// MIDI: the WINMM midiIn/midiOut calls and the DirectMusic subset (ports,
// buffers, the master clock, the performance, the loader and Standard MIDI
// File segments).  DirectMusic objects are made with CoCreateInstance
// (platform/win32/com.h).  Ports come from one backend: the ALSA sequencer
// (with the software synthesiser and the program's virtual MIDI device) or,
// under test, loopback ports (platform/testing/midi.h).
#pragma once

#include "platform/win32/com.h"
#include "platform/win32/types.h"

// ---------------------------------------------------------------- WINMM ----

typedef UINT MMRESULT;
typedef UINT MMVERSION;
typedef HMIDIOUT* LPHMIDIOUT;
typedef HMIDIIN* LPHMIDIIN;

#define MMSYSERR_NOERROR 0
#define MMSYSERR_ERROR 1
#define MMSYSERR_BADDEVICEID 2
#define MMSYSERR_NOTENABLED 3
#define MMSYSERR_ALLOCATED 4
#define MMSYSERR_INVALHANDLE 5
#define MMSYSERR_NODRIVER 6
#define MMSYSERR_NOMEM 7
#define MMSYSERR_NOTSUPPORTED 8
#define MMSYSERR_INVALFLAG 10
#define MMSYSERR_INVALPARAM 11
#define MIDIERR_NOTREADY 67

#define MAXPNAMELEN 32
#define MIDI_MAPPER ((UINT)-1)

// MIDIOUTCAPS.wTechnology
#define MOD_MIDIPORT 1
#define MOD_SYNTH 2
#define MOD_SWSYNTH 7

// Open flags: how an open device reports (midiIn only uses CALLBACK_NULL,
// CALLBACK_FUNCTION and CALLBACK_WINDOW).
#define CALLBACK_TYPEMASK 0x00070000L
#define CALLBACK_NULL 0x00000000L
#define CALLBACK_WINDOW 0x00010000L
#define CALLBACK_THREAD 0x00020000L
#define CALLBACK_FUNCTION 0x00030000L
#define CALLBACK_EVENT 0x00050000L

#define MIM_OPEN 0x3C1
#define MIM_CLOSE 0x3C2
#define MIM_DATA 0x3C3
#define MIM_LONGDATA 0x3C4
#define MIM_ERROR 0x3C5
#define MIM_LONGERROR 0x3C6
#define MOM_OPEN 0x3C7
#define MOM_CLOSE 0x3C8
#define MOM_DONE 0x3C9
#define MM_MIM_OPEN MIM_OPEN
#define MM_MIM_CLOSE MIM_CLOSE
#define MM_MIM_DATA MIM_DATA

typedef struct tagMIDIOUTCAPSW {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    WCHAR szPname[MAXPNAMELEN];
    WORD wTechnology;
    WORD wVoices;
    WORD wNotes;
    WORD wChannelMask;
    DWORD dwSupport;
} MIDIOUTCAPSW, *LPMIDIOUTCAPSW;

typedef struct tagMIDIOUTCAPSA {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    CHAR szPname[MAXPNAMELEN];
    WORD wTechnology;
    WORD wVoices;
    WORD wNotes;
    WORD wChannelMask;
    DWORD dwSupport;
} MIDIOUTCAPSA, *LPMIDIOUTCAPSA;

typedef struct tagMIDIINCAPSW {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    WCHAR szPname[MAXPNAMELEN];
    DWORD dwSupport;
} MIDIINCAPSW, *LPMIDIINCAPSW;

typedef struct tagMIDIINCAPSA {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    CHAR szPname[MAXPNAMELEN];
    DWORD dwSupport;
} MIDIINCAPSA, *LPMIDIINCAPSA;

// CALLBACK_FUNCTION procedure of an input device.  MIM_DATA carries the
// packed short message in param1 and the milliseconds since midiInStart in
// param2.  It runs on a platform thread, never on the caller's.
typedef void(CALLBACK* LPMIDIINPROC)(HMIDIIN device, UINT message, DWORD_PTR instance,
                                     DWORD_PTR param1, DWORD_PTR param2);

// Device names are truncated to MAXPNAMELEN - 1 characters.  The A forms
// convert names to the ANSI code page (characters outside Latin-1 become '?').
UINT midiOutGetNumDevs();
MMRESULT midiOutGetDevCapsW(UINT_PTR deviceId, LPMIDIOUTCAPSW caps, UINT capsBytes);
MMRESULT midiOutGetDevCapsA(UINT_PTR deviceId, LPMIDIOUTCAPSA caps, UINT capsBytes);
// Only CALLBACK_NULL is supported for outputs.
MMRESULT midiOutOpen(LPHMIDIOUT device, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance,
                     DWORD flags);
// status | data1 << 8 | data2 << 16; running status is not accepted.
MMRESULT midiOutShortMsg(HMIDIOUT device, DWORD message);
MMRESULT midiOutClose(HMIDIOUT device);

UINT midiInGetNumDevs();
MMRESULT midiInGetDevCapsW(UINT_PTR deviceId, LPMIDIINCAPSW caps, UINT capsBytes);
MMRESULT midiInGetDevCapsA(UINT_PTR deviceId, LPMIDIINCAPSA caps, UINT capsBytes);
// An input device has one client at a time: a second open, or an open of the
// virtual device's input while another program reads it, gives
// MMSYSERR_ALLOCATED.
MMRESULT midiInOpen(LPHMIDIIN device, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance,
                    DWORD flags);
MMRESULT midiInStart(HMIDIIN device);
MMRESULT midiInStop(HMIDIIN device);
// Returns after the last callback has run; MIM_CLOSE is the last message.
MMRESULT midiInClose(HMIDIIN device);

#ifdef UNICODE
#define midiOutGetDevCaps midiOutGetDevCapsW
#define midiInGetDevCaps midiInGetDevCapsW
#endif

// ---------------------------------------------------------- DirectMusic ----

typedef LONGLONG REFERENCE_TIME;  // 100 ns units of the master clock
typedef REFERENCE_TIME* LPREFERENCE_TIME;
typedef LONG MUSIC_TIME;  // ticks, DMUS_PPQ to the quarter note

#define DMUS_PPQ 768
#define DMUS_MAX_DESCRIPTION 128

// Results.  DSERR_NODRIVER is what an Activate reports with no sound driver.
#define DSERR_NODRIVER ((HRESULT)0x88780078L)
#define DMUS_E_DRIVER_FAILED ((HRESULT)0x88781101L)
#define DMUS_E_PORT_NOT_RENDER ((HRESULT)0x88781104L)
#define DMUS_E_NOT_INIT ((HRESULT)0x88781105L)
#define DMUS_E_BUFFER_FULL ((HRESULT)0x88781106L)
#define DMUS_E_NOT_FOUND ((HRESULT)0x88781107L)
#define DMUS_E_PORT_NOT_CAPTURE ((HRESULT)0x88781108L)
#define DMUS_E_INVALIDFILE ((HRESULT)0x88781109L)
#define DMUS_E_LOADER_FAILEDOPEN ((HRESULT)0x8878110AL)
#define DMUS_E_ALREADY_INITED ((HRESULT)0x8878110BL)
#define DMUS_E_UNKNOWN_PROPERTY ((HRESULT)0x8878110CL)
#define DMUS_E_SEGMENT_INIT_FAILED ((HRESULT)0x8878110DL)

// DMUS_PORTCAPS.dwClass / dwFlags / dwType
#define DMUS_PC_INPUTCLASS 0
#define DMUS_PC_OUTPUTCLASS 1
#define DMUS_PC_EXTERNAL 0x00000002
#define DMUS_PC_SOFTWARESYNTH 0x00000004
#define DMUS_PORT_WINMM_DRIVER 0
#define DMUS_PORT_USER_MODE_SYNTH 1
#define DMUS_PORT_KERNEL_MODE 2

// The size the callers store is 308 (no pointers, so it is also ours).
typedef struct _DMUS_PORTCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    GUID guidPort;
    DWORD dwClass;
    DWORD dwType;
    DWORD dwMemorySize;
    DWORD dwMaxChannelGroups;
    DWORD dwMaxVoices;
    DWORD dwMaxAudioChannels;
    DWORD dwEffectFlags;
    WCHAR wszDescription[DMUS_MAX_DESCRIPTION];
} DMUS_PORTCAPS, *LPDMUS_PORTCAPS;

#define DMUS_PORTPARAMS_VOICES 0x00000001
#define DMUS_PORTPARAMS_CHANNELGROUPS 0x00000002
#define DMUS_PORTPARAMS_AUDIOCHANNELS 0x00000004
#define DMUS_PORTPARAMS_SAMPLERATE 0x00000008
#define DMUS_PORTPARAMS_EFFECTS 0x00000020
#define DMUS_PORTPARAMS_SHARE 0x00000040
#define DMUS_PORTPARAMS_FEATURES 0x00000080

// 36 bytes.  Fields without their valid bit take the port's defaults.
typedef struct _DMUS_PORTPARAMS8 {
    DWORD dwSize;
    DWORD dwValidParams;
    DWORD dwVoices;
    DWORD dwChannelGroups;
    DWORD dwAudioChannels;
    DWORD dwSampleRate;
    DWORD dwEffectFlags;
    BOOL fShare;
    DWORD dwFeatures;
} DMUS_PORTPARAMS8, DMUS_PORTPARAMS, *LPDMUS_PORTPARAMS;

typedef struct _DMUS_BUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    GUID guidBufferFormat;  // GUID_NULL: MIDI events
    DWORD cbBuffer;
} DMUS_BUFFERDESC, *LPDMUS_BUFFERDESC;

// Kernel-streaming property request, as IKsControl takes it.
typedef struct {
    GUID Set;
    ULONG Id;
    ULONG Flags;
} KSIDENTIFIER, KSPROPERTY, *PKSPROPERTY;
#define KSPROPERTY_TYPE_GET 0x00000001
#define KSPROPERTY_TYPE_SET 0x00000002

struct IDirectMusicTool;
struct IDirectMusicGraph;

// Performance messages.  The performance owns a message from SendPMsg on
// (also when sending fails); AllocPMsg fills in dwSize.
typedef struct _DMUS_PMSG {
    DWORD dwSize;
    REFERENCE_TIME rtTime;
    MUSIC_TIME mtTime;
    DWORD dwFlags;
    DWORD dwPChannel;
    DWORD dwVirtualTrackID;
    IDirectMusicTool* pTool;
    IDirectMusicGraph* pGraph;
    DWORD dwType;
    DWORD dwVoiceID;
    DWORD dwGroupID;
    IUnknown* punkUser;
} DMUS_PMSG;

typedef struct _DMUS_MIDI_PMSG : DMUS_PMSG {
    BYTE bStatus;
    BYTE bByte1;
    BYTE bByte2;
    BYTE bPad[1];
} DMUS_MIDI_PMSG;

#define DMUS_PMSGF_REFTIME 0x1
#define DMUS_PMSGF_MUSICTIME 0x2
#define DMUS_PMSGF_TOOL_IMMEDIATE 0x4
#define DMUS_PMSGT_MIDI 0

#define DMUS_SEG_ALLTRACKS 0x80000
#define DMUS_SEG_ANYTRACK 0x80000

struct IReferenceClock : IUnknown {
    virtual HRESULT GetTime(REFERENCE_TIME* time) = 0;
};

struct IDirectMusicBuffer : IUnknown {
    // Reads from the start of the buffer again.
    virtual HRESULT ResetReadPtr() = 0;
    // S_OK with the next event, S_FALSE past the last.  *data points into the
    // buffer and stays valid until the buffer is next filled.
    virtual HRESULT GetNextEvent(REFERENCE_TIME* time, LPDWORD channelGroup, LPDWORD length,
                                 LPBYTE* data) = 0;
    virtual HRESULT GetUsedBytes(LPDWORD usedBytes) = 0;
    virtual HRESULT Flush() = 0;
};
typedef IDirectMusicBuffer IDirectMusicBuffer8;

struct IKsControl : IUnknown {
    virtual HRESULT KsProperty(PKSPROPERTY property, ULONG propertyLength, LPVOID data,
                               ULONG dataLength, ULONG* bytesReturned) = 0;
};

struct IDirectMusicPort : IUnknown {
    // Output ports deliver only while active; input ports queue events only
    // while active.  DSERR_NODRIVER when the backend has no device behind it.
    virtual HRESULT Activate(BOOL active) = 0;
    // Capture ports: moves waiting events into the buffer.  S_OK when at least
    // one event was moved, S_FALSE when none waited.
    virtual HRESULT Read(IDirectMusicBuffer* buffer) = 0;
    virtual HRESULT GetCaps(LPDMUS_PORTCAPS caps) = 0;
};
typedef IDirectMusicPort IDirectMusicPort8;

struct IDirectMusic : IUnknown {
    // S_OK with the index's port, S_FALSE past the last.
    virtual HRESULT EnumPort(DWORD index, LPDMUS_PORTCAPS caps) = 0;
    virtual HRESULT CreatePort(REFCLSID portGuid, LPDMUS_PORTPARAMS params, IDirectMusicPort** port,
                               LPUNKNOWN outer) = 0;
    virtual HRESULT CreateMusicBuffer(LPDMUS_BUFFERDESC desc, IDirectMusicBuffer** buffer,
                                      LPUNKNOWN outer) = 0;
    // The clock is the process's master clock; clockGuid may be null.
    virtual HRESULT GetMasterClock(LPGUID clockGuid, IReferenceClock** clock) = 0;
    // The software synthesiser renders through the platform's own sound
    // output; only SetDirectSound(NULL, NULL) is accepted.  (Any DirectSound
    // object converts to the IUnknown taken here.)
    virtual HRESULT SetDirectSound(IUnknown* directSound, HWND window) = 0;
};
struct IDirectMusic8 : IDirectMusic {};

struct IDirectMusicSegmentState : IUnknown {
    virtual HRESULT GetStartTime(MUSIC_TIME* start) = 0;
};
struct IDirectMusicSegmentState8 : IDirectMusicSegmentState {};

struct IDirectMusicSegment : IUnknown {
    // GUID_StandardMIDIFile marks the segment as a MIDI file (accepted with
    // any group and a null data pointer).
    virtual HRESULT SetParam(REFGUID type, DWORD groupBits, DWORD index, MUSIC_TIME time,
                             void* data) = 0;
    virtual HRESULT SetStartPoint(MUSIC_TIME start) = 0;
    virtual HRESULT GetLength(MUSIC_TIME* length) = 0;
};
struct IDirectMusicSegment8 : IDirectMusicSegment {
    virtual HRESULT Download(IUnknown* performanceOrPath) = 0;
    virtual HRESULT Unload(IUnknown* performanceOrPath) = 0;
};

struct IDirectMusicAudioPath : IUnknown {};

struct IDirectMusicPerformance : IUnknown {
    // *directMusic may name an existing object (it is then kept) or be null
    // (one is made and handed back with a reference for the caller).
    virtual HRESULT Init(IDirectMusic** directMusic, IUnknown* directSound, HWND window) = 0;
    virtual HRESULT AddPort(IDirectMusicPort* port) = 0;
    virtual HRESULT RemovePort(IDirectMusicPort* port) = 0;
    // Performance channels block*16 .. block*16+15 go to channels 0..15 of
    // the port's channel group.
    virtual HRESULT AssignPChannelBlock(DWORD block, IDirectMusicPort* port, DWORD group) = 0;
    virtual HRESULT IsPlaying(IDirectMusicSegment* segment, IDirectMusicSegmentState* state) = 0;
    // Null segment and state stop everything; notes still sounding are ended.
    virtual HRESULT Stop(IDirectMusicSegment* segment, IDirectMusicSegmentState* state,
                         MUSIC_TIME stopTime, DWORD flags) = 0;
    virtual HRESULT CloseDown() = 0;
    virtual HRESULT AllocPMsg(ULONG bytes, DMUS_PMSG** message) = 0;
    virtual HRESULT FreePMsg(DMUS_PMSG* message) = 0;
    virtual HRESULT SendPMsg(DMUS_PMSG* message) = 0;
    virtual HRESULT GetTime(REFERENCE_TIME* now, MUSIC_TIME* musicNow) = 0;
};
struct IDirectMusicPerformance8 : IDirectMusicPerformance {
    // source is a segment; the segment name, transition, "from" state and
    // audio path must be null.  Start time 0 means now.
    virtual HRESULT PlaySegmentEx(IUnknown* source, WCHAR* segmentName, IUnknown* transition,
                                  DWORD flags, LONGLONG startTime, IDirectMusicSegmentState** state,
                                  IUnknown* from, IUnknown* audioPath) = 0;
};

struct IDirectMusicLoader : IUnknown {
    virtual HRESULT EnableCache(REFGUID objectClass, BOOL enable) = 0;
    virtual HRESULT ReleaseObjectByUnknown(IUnknown* object) = 0;
};
struct IDirectMusicLoader8 : IDirectMusicLoader {
    // Loads a Standard MIDI File (format 0 or 1) from a Windows path as a
    // segment.  DMUS_E_LOADER_FAILEDOPEN when the file cannot be read,
    // DMUS_E_INVALIDFILE when it is not a well-formed MIDI file.
    virtual HRESULT LoadObjectFromFile(REFGUID objectClass, REFIID iid, WCHAR* path,
                                       void** object) = 0;
};

extern const GUID GUID_NULL;
extern const CLSID CLSID_DirectMusic;
extern const CLSID CLSID_DirectMusicPerformance;
extern const CLSID CLSID_DirectMusicLoader;
extern const CLSID CLSID_DirectMusicSegment;
extern const IID IID_IDirectMusic;
extern const IID IID_IDirectMusic8;
extern const IID IID_IDirectMusicPort;
extern const IID IID_IDirectMusicPort8;
extern const IID IID_IDirectMusicBuffer;
extern const IID IID_IReferenceClock;
extern const IID IID_IKsControl;
extern const IID IID_IDirectMusicPerformance;
extern const IID IID_IDirectMusicPerformance8;
extern const IID IID_IDirectMusicLoader;
extern const IID IID_IDirectMusicLoader8;
extern const IID IID_IDirectMusicSegment;
extern const IID IID_IDirectMusicSegment8;
extern const IID IID_IDirectMusicSegmentState;
extern const IID IID_IDirectMusicSegmentState8;
extern const GUID GUID_StandardMIDIFile;
// Property set of the virtual MIDI device; id 1 reads the recording state
// (one byte, nonzero while another program reads from the device).
extern const GUID GUID_VirtualMidiRecordingState;
#define VIRTUALMIDI_PROPERTY_RECORDING 1
