// Pitch tracking of a job: links each frame's pitch candidates into tracks
// (one per harmonic, one group per pitch), carries the tracks the previous
// job published, retires tracks that stopped and leaves the open ones in the
// context.  Frames are job-relative.
//
// Threads: runs on an analysis worker on its own context.  Group ids and
// serials are taken under g_trackIdMutex; the BlockResult list is read under
// g_blockResultMutex.  No allocation per frame, track or point.
#pragma once

#include <cstdint>

#include "engine/pitch/candidate_records.h"
#include "engine/pitch/pitch_track.h"

struct AnalysisContext;
struct AnalysisBand;

constexpr uint32_t kMaxPitchTracks = 12288;
constexpr uint32_t kLargePointBlocks = 4608;
constexpr uint32_t kSmallPointBlocks = 7680;
constexpr uint32_t kSmallBlockPoints = 32;
constexpr int kTrackHarmonics = 48;
constexpr float kNewTrackHighestHz = 16000.0f;

// The tracks and point pools of a worker's context.
struct PitchTrackSection {
    PitchTrack* tracks;   // kMaxPitchTracks heads
    uint32_t trackCount;  // slots in use (open or closed)
    TrackPoint* largePool;
    uint32_t largeBlockPoints;  // O + g_trackingTailFrames + B
    uint8_t* largeUsed;         // kLargePointBlocks
    TrackPoint* smallPool;      // kSmallPointBlocks x kSmallBlockPoints
    uint8_t* smallUsed;         // kSmallPointBlocks
    // Per slot: the track as it was when the retirement step last kept it
    // (start and count; group -1 = not kept yet).  A stopped track that has
    // not changed since is not weighed again.
    struct KeptMark {
        int32_t group;
        int32_t start;
        int32_t count;
    } * kept;  // kMaxPitchTracks
    // The frame being tracked and its candidates: the section's own array
    // (kMaxPitchCandidates), or while kept candidates are linked, the frame's
    // entries of searchedCandidates.
    int32_t frame;
    PitchCandidate* candidates;
    uint16_t candidateCount;
    // Every frame's candidates of the job, kept from the search until the
    // previous job's tracks arrive (frames x per-frame limit entries and room
    // for a whole search's candidates after the last, made when first needed
    // and grown only when a run needs more); each frame is searched in place.
    PitchCandidate* searchedCandidates;
    uint16_t* searchedCounts;
    size_t searchedCapacity;  // entries of searchedCandidates
    uint32_t searchedFrameCapacity;
    // The history a job's search starts from when it gets none: the run's
    // history length in frames, cleared to no candidates for every job.
    CandidateHistoryFrame* startHistory;
    uint32_t startHistoryFrames;
    // The open tracks with points as (group << 32 | slot) keys in order, for
    // the linking of one frame to find a group's members without scanning
    // every slot: made when first needed in a frame, dropped when a new group
    // takes slots (kMaxPitchTracks).
    uint64_t* groupKeys;
    uint32_t groupKeyCount;
    bool groupKeysMade;
    // The open harmonic tracks with points as the linking of a frame starts,
    // by harmonic and in slot order (harmonic h's from harmonicStarts[h] up to
    // harmonicStarts[h + 1]): only those can take a link, the tracks the frame
    // starts begin at the frame itself (kMaxPitchTracks).
    uint16_t* harmonicSlots;
    uint32_t harmonicStarts[kTrackHarmonics + 2];
};

// Group ids and serials of the whole program, under g_trackIdMutex.
extern int32_t g_nextTrackGroup;
extern int32_t g_nextTrackSerial;

// Sizes from the run's frame counts (after SetupAnalysisRun).  False when
// memory runs out; what was made stays for FreePitchTracks.
bool AllocPitchTracks(PitchTrackSection* section);
// Safe on a partly made or already freed section.
void FreePitchTracks(PitchTrackSection* section);
// No tracks, both pools free (every job).
void ResetPitchTracks(PitchTrackSection* section);

// First free block of the large (small = false) or small pool, marked used;
// null when that pool is full.
TrackPoint* AllocPointBlock(AnalysisContext* context, bool small);
// True when the large pool has at least max(n, 1) free blocks.
bool HasFreePointBlocks(AnalysisContext* context, uint32_t n);
// Frees the block holding the address; addresses outside both pools are
// ignored.
void ReleasePointBlock(AnalysisContext* context, const TrackPoint* points);
// Moves a track's first 32 points to a small block.  True when they lie
// there (already or now); false when the small pool is full.
bool MovePointsToSmallPool(AnalysisContext* context, TrackPoint** points);
// Points a track's block holds.
uint32_t TrackCapacity(AnalysisContext* context, const PitchTrack& track);

// (levelA + levelB) / 2.
double PointLevel(const TrackPoint& point);
// Sum of the point levels at frame over the open tracks of group covering it
// (filled points skipped when skipFilled).  perHarmonic (48 entries), when
// given, is zeroed and receives each track's share at its harmonic.
double GroupLevelAtFrame(const PitchTrack* tracks, uint32_t count, int32_t group, int32_t frame,
                         double* perHarmonic, bool skipFilled);
// Tolerances below and above f of the table semitone nearest `semitones`,
// at least floorHz.  Thread-safe.
void ToneToleranceHz(double* down, double* up, double f, double semitones, double floorHz);
// Fewest measured points a track of the kind and start fundamental needs.
uint32_t MinTrackFrames(uint8_t kind, double f);
// The duration behind MinTrackFrames for a pitch track, in seconds.
double MinTrackSeconds(double f);
// The band table row with the id, or null.
const AnalysisBand* FindAnalysisBand(uint8_t id);
// Harmonic tracks a candidate of the kind has.
uint32_t BandPartialCount(uint8_t kind);
// Measured points of a track (neither filled nor unconfirmed).
uint32_t MeasuredPointCount(const PitchTrack& track);

// Whether a job's candidate history reaches the next job's search: not when
// the tracking tail is at least as long as the history, whose hand-over then
// leaves the next job nothing but zeros.
bool CandidateHistoryHandedOn();
// The whole pass of a job (after the block frame loop).  Ends early, leaving
// no tracks, when the job is abandoned while waiting for its predecessor.
void TrackPitchCandidates(AnalysisContext* context);
// Steps of one frame on the candidates already in the section: ordering,
// linking, new groups and retirement.
void TrackFrameCandidates(AnalysisContext* context, int32_t frame);
// After the last frame: groups equalised, tracks starting at or after the
// core end closed, and the single-pitch rule when g_maxSimultaneousPitches
// is 1.
void FinishPitchTracks(AnalysisContext* context);
// Closes a track: flag, block released, pointer cleared.
void ClosePitchTrack(AnalysisContext* context, PitchTrack* track);
