/*
 * Captures notes from a DirectMusic input port and writes them into list 0 of the current track.
 * ActivatePort, SelectMIDIRecordingDevice and StartMidiInput have to succeed in that order;
 * GetEvents then polls, turning raw events into KeyNoteOn and KeyNoteOff calls that change the
 * tracker and let UpdateKeyNotes carry it over to the track. Tracker entries are tied to track
 * notes by index, so a reordering of the list has to go through SwapLiveNoteIndices. The port and
 * DirectMusic steps fail by throwing MIDILiveError, which the controller turns into a 0 return
 * with its error fields set.
 */
#include "devices/midi_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "devices/audio_state.h"
#include "devices/midi_recording.h"
#include "model/contour_edits.h"
#include "model/globals.h"
#include "model/note_order.h"
#include "model/selection.h"
#include "model/timebase.h"
#include "model/tracks.h"
#include "rhythm/rhythm.h"
#include "trackview/time_edits.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"

// Owner of the device list and the controller; see midi_input.h.
GUID g_midiInputDevices[kMidiInputListEntries];
WCHAR g_midiInputDeviceNames[kMidiInputListEntries][kMidiInputNameUnits];
int32_t g_midiInputDeviceCount = 0;
MIDILivePortCntrl* g_midiLiveCntrl = nullptr;

namespace {

// Shown by GetEvents for the results -3 and -4 of the rhythm calculation.
enum : UINT {
    kRhythmTooManyNotesText = 11516,
    kRhythmTooManyVoicesText = 11561,
};

constexpr char kNoError[] = "No error recorded.";
// Ports whose description begins with this text are left out of the device list.
constexpr char16_t kOwnPortPrefix[] = u"Orlevant Melvanta";
// DirectMusic indexes looked at: when i + 1 reaches 256 the list ends.
constexpr DWORD kMaxPortIndex = 255;
// Shortest length a key's note is given, whether the key is still held or was released sooner.
constexpr float kMinimumNoteSeconds = 0.15f;
// GrowTrack adds this twice: once to the time that must fit, once more to the blank time it
// inserts.
constexpr float kGrowthLeadSeconds = 0.2f;
// Velocity for a chord entry whose pitch has no entry in the tracker.
constexpr uint32_t kDefaultVelocity = 72;
// This does not limit a poll, since GetEvents refills the buffer until the port has nothing left.
constexpr DWORD kPollBufferBytes = 128;
constexpr uint32_t kPollRhythmFlags = 0x800000;
constexpr uint32_t kRhythmAtTempoFlag = 0x400;

// Tracker times pass through here before they are stored or compared, so starts, ends and the
// current time lie on the same frame grid.
float SnapKeyTime(double seconds) {
    return static_cast<float>(SnapTimeToFrame(seconds));
}

// The sign is tested before the cast, as a negative index would otherwise become a huge unsigned
// one.
bool InputHasCurrentTrack() {
    return g_currentTrack >= 0 && static_cast<uint32_t>(g_currentTrack) < g_trackCount;
}

void ThrowLiveError(HRESULT result, const char* text) {
    throw MIDILiveError{text, static_cast<int32_t>(result)};
}

// The model lock around the tracker's note changes; absent before the track
// part's start-up made it (tests of the model alone).
class TrackerModelLock {
public:
    // With no mutex, held_ is false and the destructor leaves the handle alone.
    TrackerModelLock()
        : held_(g_modelMutex && WaitForSingleObject(g_modelMutex, INFINITE) == WAIT_OBJECT_0) {}
    ~TrackerModelLock() {
        if (held_) ReleaseMutex(g_modelMutex);
    }
    TrackerModelLock(const TrackerModelLock&) = delete;
    TrackerModelLock& operator=(const TrackerModelLock&) = delete;

private:
    bool held_;
};

}  // namespace

// ------------------------------------------------------------- port ----

MIDILivePort::MIDILivePort(MIDILivePortCntrl* ownerCntrl, IDirectMusic8* music)
    : owner(ownerCntrl), directMusic(music) {
    // A throw here means the destructor does not run; the MIDILiveDirectX constructor catches it
    // and releases DirectMusic.
    if (!directMusic) ThrowLiveError(0, "MIDILivePort::MIDILivePort Invalid argument passed");
}

MIDILivePort::~MIDILivePort() {
    try {
        Stop();
    } catch (const MIDILiveError&) {
        // Shut-down goes on: the port is released whatever its driver says.
    }
    // control came from QueryInterface on the capture port and holds its own reference, so both
    // are released, after the port has been deactivated.
    if (control) control->Release();
    if (capturePort) capturePort->Release();
    if (masterClock) masterClock->Release();
}

// Replacing a port starts with Stop, which also clears active, so the new port begins inactive. If
// that deactivation throws, the earlier port is still held. If CreatePort fails, capturePort is
// null and Start refuses to run.
void MIDILivePort::Open(const GUID& port) {
    if (capturePort) {
        Stop();
        if (control) control->Release();
        control = nullptr;
        capturePort->Release();
        capturePort = nullptr;
    }
    portGuid = port;
    lastResult = S_OK;
    DMUS_PORTPARAMS8 params{};
    params.dwSize = sizeof params;
    IDirectMusicPort* created = nullptr;
    lastResult = directMusic->CreatePort(port, &params, &created, nullptr);
    if (FAILED(lastResult) || !created)
        ThrowLiveError(lastResult, "MIDILivePort::openPort CreatePort()");
    // Stored before the query below, so that a port without IKsControl is still owned and gets
    // released by the next Open or the destructor.
    capturePort = created;
    lastResult = capturePort->QueryInterface(IID_IKsControl, reinterpret_cast<void**>(&control));
    if (FAILED(lastResult)) {
        control = nullptr;
        ThrowLiveError(lastResult, "MIDILiveDirectX::SelectPort QueryInterface()");
    }
}

// Starting a port that is already active skips the activation and only sets a new time base, from
// which EventTime counts.
void MIDILivePort::Start(float offset) {
    if (!capturePort) ThrowLiveError(DMUS_E_NOT_INIT, "MIDILiveDirectX::Activate() failed");
    if (!active) {
        lastResult = capturePort->Activate(TRUE);
        if (FAILED(lastResult))
            ThrowLiveError(lastResult,
                           lastResult == DSERR_NODRIVER
                               ? "MIDILiveDirectX::Activate() failed no sound driver present"
                               : "MIDILiveDirectX::Activate() failed");
        active = 1;
    }
    REFERENCE_TIME now = 0;
    startReferenceTime = Now(&now) ? now : 0;
    timeOffset = offset;
}

// Does nothing when the port is not active. When the driver refuses, active stays 1, so a later
// Stop tries again.
void MIDILivePort::Stop() {
    if (!active || !capturePort) return;
    lastResult = capturePort->Activate(FALSE);
    if (FAILED(lastResult))
        ThrowLiveError(lastResult,
                       lastResult == DSERR_NODRIVER
                           ? "MIDILiveDirectX::Deactivate() failed no sound driver present"
                           : "MIDILiveDirectX::Deactivate() failed");
    active = 0;
}

// The clock is kept after the first successful fetch; a failed fetch leaves it null, and the next
// call tries again.
bool MIDILivePort::Now(REFERENCE_TIME* now) {
    if (!masterClock && FAILED(directMusic->GetMasterClock(nullptr, &masterClock)))
        masterClock = nullptr;
    return masterClock && SUCCEEDED(masterClock->GetTime(now));
}

// Reference times count units of 100 ns. The subtraction is done on the 64-bit integers, so a
// large clock value costs the float result no precision. With a start of 50000000, an event at
// 65000000 and an offset of 2, the result is 1.5 + 2 = 3.5 seconds.
float MIDILivePort::EventTime(REFERENCE_TIME time) const {
    return static_cast<float>(static_cast<double>(time - startReferenceTime) / 10000000.0) +
           timeOffset;
}

// ------------------------------------------------------ DirectMusic ----

MIDILiveDirectX::MIDILiveDirectX(MIDILivePortCntrl* ownerCntrl) : owner(ownerCntrl) {
    lastResult = CoCreateInstance(CLSID_DirectMusic, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IDirectMusic8, reinterpret_cast<void**>(&directMusic));
    if (FAILED(lastResult) || !directMusic) {
        directMusic = nullptr;
        ThrowLiveError(
            lastResult,
            "MIDILiveDirectX::MIDILiveDirectX Unable to obtain instance of DirectMusic.");
    }
    // Null arguments let DirectMusic make its own DirectSound object. From here on a failure has
    // to release directMusic by hand, because the destructor does not run for a constructor that
    // throws.
    lastResult = directMusic->SetDirectSound(nullptr, nullptr);
    if (FAILED(lastResult)) {
        directMusic->Release();
        directMusic = nullptr;
        ThrowLiveError(lastResult, "MIDILiveDirectX::Initialise SetDirectSound()");
    }
    try {
        port = new MIDILivePort(owner, directMusic);
    } catch (...) {
        directMusic->Release();
        directMusic = nullptr;
        throw;
    }
}

MIDILiveDirectX::~MIDILiveDirectX() {
    // The port goes first: it holds interfaces obtained through DirectMusic and a pointer to it
    // that it does not own.
    delete port;
    if (directMusic) directMusic->Release();
}

// ------------------------------------------------------- controller ----

MIDILivePortCntrl::MIDILivePortCntrl() : errorText(kNoError) {
    tracker.owner = this;
}

MIDILivePortCntrl::~MIDILivePortCntrl() {
    delete directX;
    errorText.clear();
    tracker.notes.clear();
}

// Successful calls in this class do not reset the error fields, so they describe the latest
// failure and mean something only after a call has returned 0.
void MIDILivePortCntrl::Fail(const MIDILiveError& error) {
    errorCode = error.code;
    errorText = error.text;
}

// For failures that carry no HRESULT; the code is then 1.
void MIDILivePortCntrl::Fail(const char* text) {
    errorCode = 1;
    errorText = text;
}

// When the constructor throws, directX stays null, so the activation can be tried again.
int MIDILivePortCntrl::ActivatePort() {
    if (directX) return 1;
    return Guarded("MIDILivePortCntrl::ActivatePort Exception thrown!",
                   [&] { directX = new MIDILiveDirectX(this); });
}

int MIDILivePortCntrl::EnumerateMIDIRecordingDevices() {
    if (!directX) {
        Fail("MIDILivePortCntrl::EnumerateMIDIRecordingDevices MIDILivePortCntrl not Initialised");
        return 0;
    }
    return Guarded("MIDILivePortCntrl::EnumerateMIDIRecordingDevices Exception thrown!", [&] {
        // S_FALSE means that there are no more ports and ends the loop, while an error for one
        // index only skips that index.
        for (DWORD i = 0; i < kMaxPortIndex; ++i) {
            DMUS_PORTCAPS caps{};
            caps.dwSize = sizeof caps;
            const HRESULT result = directX->directMusic->EnumPort(i, &caps);
            if (result == S_FALSE) break;
            if (FAILED(result)) continue;
            if (caps.dwClass != DMUS_PC_INPUTCLASS) continue;
            // Forces a terminator, since the view built next looks for one.
            caps.wszDescription[DMUS_MAX_DESCRIPTION - 1] = 0;
            const std::u16string_view description(caps.wszDescription);
            // The size less one leaves out the literal's terminator. A description shorter than
            // the prefix is clipped by substr and simply compares unequal.
            if (description.substr(0, std::size(kOwnPortPrefix) - 1) == kOwnPortPrefix) continue;
            if (g_midiInputDeviceCount < 0) g_midiInputDeviceCount = 0;
            if (g_midiInputDeviceCount >= kMidiInputListEntries) break;
            Text_Copy(g_midiInputDeviceNames[g_midiInputDeviceCount], kMidiInputNameUnits,
                      caps.wszDescription);
            g_midiInputDevices[g_midiInputDeviceCount] = caps.guidPort;
            ++g_midiInputDeviceCount;
        }
    });
}

// Opens the port without activating it; events arrive only after StartMidiInput. The port object
// must exist, so ActivatePort comes first.
int MIDILivePortCntrl::SelectMIDIRecordingDevice(const GUID* port) {
    if (!directX || !directX->port) {
        Fail("MIDILivePortCntrl::SelectMIDIRecordingDevice MIDILivePortCntrl not Initialised");
        return 0;
    }
    if (!port) {
        Fail("MIDILivePortCntrl::SelectMIDIRecordingDevice Exception thrown!");
        return 0;
    }
    return Guarded("MIDILivePortCntrl::SelectMIDIRecordingDevice Exception thrown!",
                   [&] { directX->port->Open(*port); });
}

// The port is started before the tracker is emptied, so a failed start leaves the live notes and
// key flags as they were. Clearing suppressRhythm ends the state set by PrepareKeyNotesForImport.
int MIDILivePortCntrl::StartMidiInput(float offset) {
    if (!directX || !directX->port) {
        Fail("MIDILivePortCntrl::GetEvents Exception thrown!");
        return 0;
    }
    return Guarded("MIDILivePortCntrl::GetEvents Exception thrown!", [&] {
        directX->port->Start(offset);
        tracker.notes.clear();
        std::fill(std::begin(tracker.keyDown), std::end(tracker.keyDown), uint8_t{0});
        suppressRhythm = 0;
    });
}

// Leaves the tracker alone: keys still held keep their entries until the next StartMidiInput or
// PrepareKeyNotesForImport.
int MIDILivePortCntrl::StopMidiInput() {
    if (!directX || !directX->port) {
        Fail("MIDILivePortCntrl::GetEvents Exception thrown!");
        return 0;
    }
    return Guarded("MIDILivePortCntrl::GetEvents Exception thrown!",
                   [&] { directX->port->Stop(); });
}

// keys must have room for 128 bytes; with null nothing is copied and the answer is still 1.
int MIDILivePortCntrl::CopyMidiKeyStates(uint8_t* keys) const {
    if (keys) std::copy(std::begin(tracker.keyDown), std::end(tracker.keyDown), keys);
    return 1;
}

// Blank time goes in at the track's end, with extra room so that not every call has to insert
// again. With a track of 10.0 s, seconds of 9.9 and frames of 0.01 s, need is about 10.1, and
// max(0.02, 0.1) + 0.2 = 0.3 s is added.
void MIDILivePortCntrl::GrowTrack(float seconds) {
    if (!InputHasCurrentTrack()) return;
    const TrackRecord& track = g_tracks[g_currentTrack];
    const float end = static_cast<float>(FramesToSeconds(track.frameCount, -1));
    const float need = SnapKeyTime(static_cast<double>(seconds) + kGrowthLeadSeconds);
    if (need > end) {
        const float spf = static_cast<float>(track.secondsPerFrame);
        InsertBlankTime(end, std::max(2 * spf, need - end) + kGrowthLeadSeconds);
    }
}

// Keys above 127 would index past keyDown, so they change no entry, though the tracker is still
// brought up to the given time.
int32_t MIDILivePortCntrl::KeyNoteOn(uint32_t key, uint32_t velocity, float seconds) {
    if (key > 127) return UpdateKeyNotes(seconds);
    const float start = SnapKeyTime(seconds);
    GrowTrack(seconds);
    // A key has at most one entry. A repeated key-down reopens the entry it finds, keeping its
    // start and velocity.
    auto held = std::find_if(tracker.notes.begin(), tracker.notes.end(),
                             [key](const auto& entry) { return entry.second.key == key; });
    if (held != tracker.notes.end()) {
        held->second.end = 0;
    } else {
        KeyNote note;
        note.key = key;
        note.start = start;
        note.velocity = velocity;
        tracker.notes.emplace(start, note);
    }
    tracker.keyDown[key] = 1;
    return UpdateKeyNotes(seconds);
}

int32_t MIDILivePortCntrl::KeyNoteOff(uint32_t key, float seconds) {
    if (key > 127) return UpdateKeyNotes(seconds);
    const float release = SnapKeyTime(seconds);
    GrowTrack(seconds);
    tracker.keyDown[key] = 0;
    auto held = std::find_if(tracker.notes.begin(), tracker.notes.end(),
                             [key](const auto& entry) { return entry.second.key == key; });
    if (held != tracker.notes.end())
        held->second.end = std::max(
            release, SnapKeyTime(static_cast<double>(held->second.start) + kMinimumNoteSeconds));
    return UpdateKeyNotes(seconds);
}

// Finds each chord entry's velocity by pitch in the tracker. It must therefore run before
// UpdateKeyNotes erases a released entry, or that key would fall back to the default velocity. The
// index must be valid in list 0.
void MIDILivePortCntrl::SetKeyNoteLevels(int32_t noteIndex) {
    NoteRecord& note = g_tracks[g_currentTrack].noteLists[0].notes[noteIndex];
    for (int32_t e = 0; e < note.chordCount && e < kMaxChordEntries; ++e) {
        uint32_t velocity = kDefaultVelocity;
        for (const auto& [start, entry] : tracker.notes) {
            if (entry.key == note.chord[e].midiPitch) {
                velocity = entry.velocity;
                break;
            }
        }
        SetChordEntryGain(noteIndex, e, false, static_cast<uint8_t>(std::min(velocity, 127u)));
    }
    UpdateChordEntryLevels(noteIndex);
}

// The result is taken before the loop, which may erase the first entry. A first entry not yet in
// the track gets the index its note is about to have: with 12 notes in the list, 12. If the add
// then fails, the result equals the count, which GetEvents checks for.
int32_t MIDILivePortCntrl::UpdateKeyNotes(float seconds) {
    if (!InputHasCurrentTrack()) return -1;
    int32_t result = -1;
    if (!tracker.notes.empty()) {
        const KeyNote& first = tracker.notes.begin()->second;
        result = first.inTrack ? first.noteIndex
                               : static_cast<int32_t>(g_tracks[g_currentTrack].noteLists[0].count);
    }
    const float now = SnapKeyTime(seconds);
    GrowTrack(seconds);

    // Taken after GrowTrack has returned, so the lock covers just the note changes below.
    TrackerModelLock lock;
    const int32_t track = g_currentTrack;
    for (auto it = tracker.notes.begin(); it != tracker.notes.end();) {
        KeyNote& entry = it->second;
        float end = entry.end;
        // A held key's note is stretched to the present, but entry.end stays 0, which is what
        // keeps the entry in the tracker further down.
        if (end == 0)
            end =
                std::max(now, SnapKeyTime(static_cast<double>(entry.start) + kMinimumNoteSeconds));
        else if (end < entry.start)
            end = SnapKeyTime(static_cast<double>(entry.start) + kMinimumNoteSeconds);

        NoteList& list = g_tracks[track].noteLists[0];
        if (!entry.inTrack) {
            // If the add fails, a held key is tried again at the next update, while a released one
            // is dropped without a note.
            if (MVAddNote(static_cast<uint32_t>(track), 0)) {
                const int32_t index = static_cast<int32_t>(list.count) - 1;
                // Looked up by index only after the add, so it refers to the list as it stands
                // now.
                NoteRecord& note = list.notes[index];
                note.analysedStart = note.start = entry.start;
                note.analysedEnd = note.end = end;
                ChordEntry& chord = note.chord[0];
                chord.midiPitch = static_cast<uint8_t>(entry.key);
                // Equal temperament from 13.75 Hz at key 9: key 69 gives 13.75 * 2^(60/12) = 440
                // Hz.
                chord.frequency = static_cast<float>(
                    13.75 * std::pow(2.0, (static_cast<double>(entry.key) - 9.0) / 12.0));
                chord.contour = nullptr;
                chord.level = 255;
                note.chordCount = 1;
                CreateNoteContour(&note, 0, nullptr);
                InitNoteRecord(&note, 0);
                // Set again after InitNoteRecord so that the key's own times stand whatever that
                // call wrote, and before the padding, which depends on the note's length.
                note.notatedStart = note.start = entry.start;
                note.notatedEnd = note.end = end;
                PadContoursToNoteLength(&note);
                SetKeyNoteLevels(index);
                entry.inTrack = 1;
                entry.noteIndex = index;
            }
        } else if (entry.noteIndex >= 0 && static_cast<uint32_t>(entry.noteIndex) < list.count) {
            // For a note already in the track only the end moves. An entry whose index lies
            // outside the list changes nothing.
            NoteRecord& note = list.notes[entry.noteIndex];
            note.notatedEnd = note.end = end;
            PadContoursToNoteLength(&note);
            SetKeyNoteLevels(entry.noteIndex);
        }
        // Tests the entry's own end, not the local one, which is also filled in for held keys.
        if (entry.end != 0)
            it = tracker.notes.erase(it);
        else
            ++it;
    }
    return result;
}

// The flag only affects GetEvents: KeyNoteOn and KeyNoteOff work as usual, but a poll would return
// before sorting and recalculating the rhythm.
int MIDILivePortCntrl::PrepareKeyNotesForImport() {
    tracker.notes.clear();
    std::fill(std::begin(tracker.keyDown), std::end(tracker.keyDown), uint8_t{0});
    suppressRhythm = 1;
    return 1;
}

void MIDILivePortCntrl::SwapLiveNoteIndices(uint32_t i) {
    // By index alone: a note's notated start may have moved off the key the
    // entry was filed under, and an entry left behind would then update
    // another key's note.
    const auto lower = static_cast<int32_t>(i);
    // The else keeps an entry from being changed twice: for i = 4, an entry at 4 becomes 5 and one
    // at 5 becomes 4. Entries not yet in the track hold -1 and are left alone.
    for (auto& [start, entry] : tracker.notes) {
        if (entry.noteIndex == lower)
            entry.noteIndex = lower + 1;
        else if (entry.noteIndex == lower + 1)
            entry.noteIndex = lower;
    }
}

// Returns 1 also when there was nothing to do. A failure part way through returns 0, but events
// already handled stay in the tracker and the track.
int MIDILivePortCntrl::GetEvents() {
    if (!directX || !directX->port || !directX->port->capturePort) {
        Fail("MIDILivePortCntrl::GetEvents Exception thrown!");
        return 0;
    }
    // Declared outside the try so that the failure path can release it. It is set back to null
    // after the normal release, so a later throw does not release it twice.
    IDirectMusicBuffer* buffer = nullptr;
    try {
        MIDILivePort& port = *directX->port;
        DMUS_BUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.guidBufferFormat = GUID_NULL;
        desc.cbBuffer = kPollBufferBytes;
        HRESULT result = directX->directMusic->CreateMusicBuffer(&desc, &buffer, nullptr);
        if (FAILED(result) || !buffer) {
            buffer = nullptr;
            ThrowLiveError(result, "MIDILivePortCntrl::GetEvents CreateMusicBuffer()");
        }
        // Without a master clock there is no time base: the poll fails
        // rather than place notes at a made-up time.
        REFERENCE_TIME now = 0;
        if (!port.Now(&now))
            ThrowLiveError(E_FAIL, "MIDILivePortCntrl::GetEvents GetMasterClock()");
        // Stretches held notes to the present even when no event is waiting. Events read below may
        // carry earlier times, so a release can shorten a note that was just stretched.
        int32_t noteIndex = UpdateKeyNotes(port.EventTime(now));

        while (port.capturePort->Read(buffer) == S_OK) {
            buffer->ResetReadPtr();
            REFERENCE_TIME time = 0;
            DWORD group = 0, length = 0;
            BYTE* data = nullptr;
            while (buffer->GetNextEvent(&time, &group, &length, &data) == S_OK) {
                if (!data || length < 1) continue;
                const float t = port.EventTime(time);
                // The high four bits are the message kind and the low four the channel, which is
                // dropped: 0x93 gives 9, a note-on, whatever the channel.
                const uint8_t kind = data[0] >> 4;
                const uint32_t key = length > 1 ? data[1] : 0;
                const uint32_t velocity = length > 2 ? data[2] : 0;
                // A note-on with velocity 0 is MIDI's other form of note-off, so it is tested
                // before the real note-on.
                if (kind == 8 && length > 1)
                    noteIndex = KeyNoteOff(key, t);
                else if (kind == 9 && length > 2 && velocity == 0)
                    noteIndex = KeyNoteOff(key, t);
                else if (kind == 9 && length > 2)
                    noteIndex = KeyNoteOn(key, velocity, t);
            }
        }
        buffer->Release();
        buffer = nullptr;

        // -1 means that no note was live, so there is nothing to sort or recalculate.
        if (noteIndex == -1 || !InputHasCurrentTrack()) return 1;
        TrackRecord& track = g_tracks[g_currentTrack];
        const uint32_t count = track.noteLists[0].count;
        if (noteIndex == g_firstRecordedNote && static_cast<uint32_t>(noteIndex) < count) {
            ClearNoteSelection();
            g_selectedBarCount = 0;
            // The track's first note sets where the bars begin: a first key at 1.5 s puts the
            // origin at 1.5, unless the track has the rhythm flag, which puts it at 0.
            if (noteIndex == 0 && !g_pluginSession)
                track.barOrigin =
                    (track.flags & kTrackRhythmFlag) ? 0.0f : track.noteLists[0].notes[0].start;
        }
        // An index at or past the count belongs to a note that could not be added.
        if (suppressRhythm || static_cast<uint32_t>(noteIndex) >= count) return 1;
        if (SortTrackNotes(-1, 0, TRUE, 0, TRUE, FALSE)) return 1;
        // The sort may have moved the note; the index is re-read after it.
        if (static_cast<uint32_t>(noteIndex) >= g_tracks[g_currentTrack].noteLists[0].count)
            return 1;
        const uint32_t flags =
            kPollRhythmFlags | ((track.flags & kTrackRhythmFlag) ? kRhythmAtTempoFlag : 0u);
        const int32_t rhythm =
            RecalculateRhythmFromTime(flags, track.noteLists[0].notes[noteIndex].notatedEnd);
        // These two results end the recording, yet the poll itself still counts as a success;
        // other results are not acted on here.
        if (rhythm == -3 || rhythm == -4) {
            StopMidiRecording();
            ShowMessageId(rhythm == -3 ? kRhythmTooManyNotesText : kRhythmTooManyVoicesText);
        }
        return 1;
    } catch (const MIDILiveError& error) {
        Fail(error);
    } catch (...) {
        Fail("MIDILivePortCntrl::GetEvents Exception thrown!");
    }
    // Reached only after an exception; buffer is non-null if the throw came while events were
    // still being read.
    if (buffer) buffer->Release();
    return 0;
}
