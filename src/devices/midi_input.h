// MIDI keyboard input: the controller that lists the DirectMusic input
// ports, opens the chosen one, polls it and turns key-down and key-up events
// into notes of the current track through its key-note tracker.  The MIDI
// file import feeds the same tracker.
//
// User-interface thread: the poll runs from the recording's 200 ms timer,
// the import from the open queue.  The tracker and the key-down flags have no
// lock of their own; the notes it changes are changed under g_modelMutex.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/win32.h"

// The device list, filled by EnumerateMIDIRecordingDevices (the caller
// zeroes the count first): port GUIDs and descriptions by index below the
// count.  The chosen index and the keyboard-source switch are the track
// part's settings (g_midiInputDevice, g_recordFromMidiKeyboard).
constexpr int kMidiInputListEntries = 256;
constexpr int kMidiInputNameUnits = 256;
extern GUID g_midiInputDevices[kMidiInputListEntries];
extern WCHAR g_midiInputDeviceNames[kMidiInputListEntries][kMidiInputNameUnits];
extern int32_t g_midiInputDeviceCount;

// What a failed DirectMusic step throws inside the controller; the
// controller keeps its code (an HRESULT, or 0) and text.
struct MIDILiveError {
    std::string text;
    int32_t code = 0;
};

// One key's note: start and end are frame-snapped seconds on the current
// track (end 0 while the key is held); noteIndex is the note in the current
// track's list 0, -1 until it is added.
struct KeyNote {
    uint32_t key = 0;
    float start = 0;
    float end = 0;
    uint32_t velocity = 0;
    uint32_t reserved = 0;
    uint32_t inTrack = 0;
    int32_t noteIndex = -1;
};

class MIDILivePortCntrl;

// The live notes by start time (equal starts in insertion order) and which
// keys are down.
struct KeyNoteTracker {
    std::multimap<float, KeyNote> notes;
    uint8_t keyDown[128] = {};
    MIDILivePortCntrl* owner = nullptr;
};

// The capture port and the time base of its events.  Owns the port
// interfaces; DirectMusic belongs to MIDILiveDirectX.
class MIDILivePort {
public:
    MIDILivePort(MIDILivePortCntrl* owner, IDirectMusic8* directMusic);
    virtual ~MIDILivePort();

    // Creates the capture port of that GUID (deactivating and releasing an
    // earlier one).  Throws MIDILiveError.
    void Open(const GUID& port);
    // Activate and Deactivate of the capture port; Start also fixes the time
    // base.  Throw MIDILiveError.
    void Start(float offset);
    void Stop();
    // Reads the master clock (fetched on first use); false without one.
    bool Now(REFERENCE_TIME* now);
    // Seconds on the track of a master-clock time.
    float EventTime(REFERENCE_TIME time) const;

    HRESULT lastResult = S_OK;
    MIDILivePortCntrl* owner;
    IDirectMusic8* directMusic;
    IDirectMusicPort8* capturePort = nullptr;
    IReferenceClock* masterClock = nullptr;
    IKsControl* control = nullptr;
    REFERENCE_TIME startReferenceTime = 0;
    float timeOffset = 0;
    GUID portGuid{};
    int32_t active = 0;
};

// DirectMusic and the one port.
class MIDILiveDirectX {
public:
    // Throws MIDILiveError when DirectMusic cannot be had.
    explicit MIDILiveDirectX(MIDILivePortCntrl* owner);
    ~MIDILiveDirectX();

    HRESULT lastResult = S_OK;
    MIDILivePortCntrl* owner;
    IDirectMusic8* directMusic = nullptr;
    MIDILivePort* port = nullptr;
};

// The one MIDI keyboard input controller (g_midiLiveCntrl).  Every call that
// returns int answers 1 on success and 0 on failure, with errorCode and
// errorText set.
class MIDILivePortCntrl {
public:
    MIDILivePortCntrl();
    ~MIDILivePortCntrl();
    MIDILivePortCntrl(const MIDILivePortCntrl&) = delete;
    MIDILivePortCntrl& operator=(const MIDILivePortCntrl&) = delete;

    // Creates DirectMusic and the port object; 1 at once when they exist.
    int ActivatePort();
    // Appends the input ports of DirectMusic's indexes 0..254 to the device
    // list, leaving out the program's own virtual ports.
    int EnumerateMIDIRecordingDevices();
    int SelectMIDIRecordingDevice(const GUID* port);
    // Activates the port and makes its events' times start at offset seconds
    // from now; empties the tracker and clears the suppress flag.
    int StartMidiInput(float offset);
    int StopMidiInput();
    // One poll of the port: the events read become notes and the rhythm is
    // recalculated from the end of the first note changed.  The recording
    // stops (message 11516 or 11561) when the rhythm cannot be calculated.
    int GetEvents();
    // Copies the 128 key-down flags; 1.
    int CopyMidiKeyStates(uint8_t* keys) const;

    // The tracker, fed one event at a time (seconds on the current track).
    // Each returns what UpdateKeyNotes returns.
    int32_t KeyNoteOn(uint32_t key, uint32_t velocity, float seconds);
    int32_t KeyNoteOff(uint32_t key, float seconds);
    // Applies the tracker to the current track at that time: the track grows
    // to at least snap(seconds + 0.2), held notes reach snap(seconds), and
    // released ones leave the tracker.  -1 with an empty tracker, else the
    // note index of its earliest entry (the note count when it is new).
    int32_t UpdateKeyNotes(float seconds);
    // Empties the tracker and the key-down flags and stops the poll's
    // rhythm recalculation until the next StartMidiInput; 1.
    int PrepareKeyNotesForImport();
    // Called by the sort before notes i and i+1 of the current track change
    // places: the tracker's indexes follow their notes.
    void SwapLiveNoteIndices(uint32_t i);

    int32_t suppressRhythm = 0;
    KeyNoteTracker tracker;
    int32_t errorCode = 0;
    std::string errorText;
    MIDILiveDirectX* directX = nullptr;

private:
    // Grows the current track so that it reaches snap(seconds + 0.2).
    void GrowTrack(float seconds);
    void SetKeyNoteLevels(int32_t note);
    void Fail(const MIDILiveError& error);
    void Fail(const char* text);
    // Runs a step that may throw: 1, or 0 with the error fields set (text
    // for anything but a MIDILiveError).
    template <typename Step>
    int Guarded(const char* text, Step&& step) {
        try {
            step();
            return 1;
        } catch (const MIDILiveError& error) {
            Fail(error);
        } catch (...) {
            Fail(text);
        }
        return 0;
    }
};

// The singleton, null when it does not exist.  User-interface thread.
extern MIDILivePortCntrl* g_midiLiveCntrl;
