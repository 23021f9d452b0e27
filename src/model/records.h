// The records of the track and note model: tracks, note lists, notes, chord
// entries and note contours.  Plain data with no constructors or accessors:
// every subsystem reads and writes the fields directly.  Zeroed memory is a
// valid empty record of every type here.
//
// Layout: the fields keep the order of the program's 32-bit records; in
// memory pointers are 64 bits wide, so sizes differ.  Files are never written
// from these structs as raw bytes.
#pragma once

#include <cstdint>

#include "engine/instrument_candidate.h"
#include "platform/win32/sound.h"
#include "platform/win32/types.h"
#include "rhythm/notation_part.h"

// ---------------------------------------------------------------------------
// Limits

constexpr int kMaxTracks = 33;
constexpr int kMaxNoteLists = 2;
constexpr int kMaxChordEntries = 10;
constexpr int kMaxBars = 2048;
constexpr int kInstrumentSlotCount = 512;
constexpr int kTrackNameLength = 128;
// Note arrays grow and shrink in steps of this many notes.
constexpr uint32_t kNoteAllocationStep = 128;
constexpr int kMaxHarmonics = 48;
constexpr int kMaxContourEffects = 8;
constexpr int kInstrumentCandidateCount = 8;
// Capacity of contour arrays when the creator gives none.
constexpr int kDefaultContourFrames = 4096;

// ---------------------------------------------------------------------------
// Flags

// TrackRecord.flags
enum : uint8_t {
    kTrackAudioNotes = 0x80,   // recorded or transcribed audio; the note filter applies
    kTrackFiltered = 0x40,     // the note filter applies to this track too
    kTrackEdited = 0x20,       // set by note edits in the track view
    kTrackChordSpread = 0x10,  // chord and pitch-spread handling; semitone correction
    kTrackViewFlag = 0x08,     // tested by the track view
    kTrackNoWorkFile = 0x04,   // no audio work file; saving embeds none
    kTrackLiveFed = 0x02,      // fed by the virtual MIDI input or a plug-in session
    kTrackRhythmFlag = 0x01,   // tested by the rhythm code
};

// NoteRecord.flags
enum : uint8_t {
    kNoteFilterScored = 0x01,
    kNoteKeepSelection = 0x02,
    kNoteSelected = 0x04,
    kNoteRhythmMark08 = 0x08,
    kNoteRhythmMark10 = 0x10,
    kNoteRhythmMark20 = 0x20,
};

// NoteContour.flags
enum : uint16_t {
    kContourSteady = 0x8000,       // one frequency value (and one per series); no phases
    kContourPhasesStale = 0x4000,  // stored phases are not valid
    kContourLegato = 0x2000,
    kContourNoGapFill = 0x0400,
    kContourVoiceMode = 0x0301,
    kContourFromEngine = 0x0010,
    kContourContinues = 0x0004,
    kContourTailBits = 0x008A,
};

// ---------------------------------------------------------------------------
// Note contours

// One harmonic of a contour.  The three arrays point into the contour's pools
// and hold max(seriesCount, 1) series of `frames` values each (one value per
// series for the frequency of a Steady contour).
struct HarmonicTrack {
    uint16_t* amplitude;
    uint32_t* phase;  // PackedPhasePair per frame
    float* frequency;
    uint8_t number;  // harmonic number >= 1 when tied to the fundamental; 0 = own series
    uint8_t mark;
};

// One entry of a note's effect list.
struct ContourEffect {
    uint32_t type;  // ContourEffectType 1..10
    float amount;
    float rate;
    uint32_t variant;
};

// The per-frame description of one pitch of a note.  Frames firstFrame ..
// endFrame-1, counted from the note's start frame.  Owned by its chord entry;
// owns its arrays and pools (see contour.h for the operations).
struct NoteContour {
    int32_t firstFrame;
    int32_t endFrame;
    float* frequency;             // capacity entries; one when Steady
    uint32_t* analysedFrequency;  // float bits, one per frequency entry; may be null
    int16_t* frameWord;           // capacity entries; may be null
    InstrumentCandidate candidates[kInstrumentCandidateCount];
    uint8_t harmonicCount;
    uint8_t seriesCount[kMaxHarmonics];
    HarmonicTrack* harmonics[kMaxHarmonics];
    float pitchRatio;
    float inharmonicity;
    uint16_t flags;
    int32_t sourceId;
    int32_t id;
    HarmonicTrack* trackPool;
    float* frequencyPool;
    uint16_t* amplitudePool;
    uint32_t* phasePool;
    ContourEffect effects[kMaxContourEffects];
    uint8_t effectCount;
    // Frames the arrays were allocated for (not a field of the program's
    // record, which kept it implicitly).
    int32_t capacityFrames;
};

// ---------------------------------------------------------------------------
// Notes

struct ChordEntry {
    float frequency;  // Hz
    uint8_t midiPitch;
    uint32_t level;        // peak summed harmonic amplitude; 255 without a contour
    NoteContour* contour;  // owned; null = none
    // Set only by undo-mode reads of note records: the id of the contour that
    // the undo step's contour file holds for this entry (0xFFFFFFFF = none),
    // for the undo restore to link.  Not a field of the program's record.
    uint32_t contourId;
};

// One note.  All times are seconds on the track's clock.
struct NoteRecord {
    float notatedStart, notatedEnd;
    float analysedStart, analysedEnd;
    float start, end;  // current span; the sort key
    ChordEntry chord[kMaxChordEntries];
    uint8_t chordCount;
    uint32_t scoreWord;
    uint8_t scoreByte;
    // Both arrays store only the entries in use (see NotationPartArray).
    NotationPartArray<kRhythmPartCapacity> rhythmParts;
    int32_t rhythmPartCount;  // -1 = not computed
    NotationPartArray<kNotationPartCapacity> notationParts;
    int32_t notationPartCount;  // -1 = none
    uint32_t rhythmWords[3];
    float chordLink;  // index of the chord group's first note; -1 = none
    uint8_t spareBytes[2];
    uint8_t filterScore;
    uint8_t flags;  // NoteFlags
    uint32_t rhythmState;
    uint8_t listIndex;
    uint8_t voice;  // 0xFF = none
};

// A growable array of notes.  count <= capacity; capacity is 0 exactly when
// notes is null.
struct NoteList {
    NoteRecord* notes;
    uint32_t count;
    uint32_t capacity;
    uint32_t listValue;  // 1 = never linked into chords, set by the rhythm code
};

// ---------------------------------------------------------------------------
// Tracks

struct InstrumentSlot {
    uint8_t state;   // playback level 0..255 (0xFF on a new track)
    uint32_t value;  // bit 0: instrument switched off on this track
};

struct TrackRecord {
    NoteList noteLists[kMaxNoteLists];
    uint8_t noteListCount;
    uint32_t barCount;
    float barEnd[kMaxBars];
    double barMark[kMaxBars];
    float barOrigin;
    WCHAR name[kTrackNameLength];
    uint16_t timeSigNumerator, timeSigDenominator;
    int8_t keySignature;
    uint8_t timeSigSymbol;
    uint8_t flags;        // TrackFlags
    uint8_t sourceTrack;  // track whose audio this one uses; 0xFF = none
    uint32_t notesDoneFrame;
    uint32_t slicesReadyFrame;
    double secondsPerFrame;
    uint32_t hopSamples;
    uint32_t frameCount;
    float binWidthHz, fineStepHz, lowHz, highHz;
    uint32_t setupHopSamples;
    WAVEFORMATEX waveFormat;
    InstrumentSlot instrumentSlots[kInstrumentSlotCount];
    uint16_t instrumentId;  // 0xFFFF = unset
};

constexpr uint8_t kNoSourceTrack = 0xFF;
