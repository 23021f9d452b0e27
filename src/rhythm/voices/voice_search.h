// Voice assignment: gives every note group of the quantised bar range a voice
// (0..3 on the upper, 4..7 on the lower staff part while assigning) and ends
// with the notes' staff parts and the track's staff-part count.
//
// Where groups overlap, the voices come from rows of the voice pattern
// tables (ChooseVoiceRow); single groups between such places get voices by
// continuity and pitch.  Instruments with many voices or a grand staff are
// assigned by AssignVoicesDense; instruments with few voices by sweeps over
// the clusters (AssignVoicesSparse, voice_sweeps.cpp).
//
// Works on the current track; reads and writes NoteRecord.voice,
// NoteRecord.listIndex (the staff part, with the must-stay hints 254 upper
// and 253 lower while assigning) and TrackRecord.noteListCount.  Runs on the
// thread of the rhythm pass, takes no lock, keeps no state between calls.
// Every group sequence here is the caller's container in an order; the groups
// stay owned by that container.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "rhythm/voices/voice_scoring.h"

using GroupSequence = std::vector<NoteGroup*>;

// The staff-part count of the current track as the voice assignment reads
// it: 2, or 1 for any other value (a project file may hold anything), so that
// at most 8 groups form a cluster.
int32_t VoiceStaffPartCount();

// The pattern family for a cluster: the 8-voice family on a two-staff-part
// grand staff or voice-count track, else the 4-voice family.
VoiceFamily MainFamilyFor(const InstrumentProfile& profile);

// Assigns voices to `groups` (the quantiser's container, in its order).
// [first, last) of noteSet: the notes whose staff part is settled at the end.
void AssignVoices(const BarRange& range, const NoteSet& noteSet, NoteSet::const_iterator first,
                  NoteSet::const_iterator last, const NoteGroupSet& groups,
                  const InstrumentProfile& profile, int32_t pass);
void AssignVoicesDense(const BarRange& range, const GroupSequence& groups, const NoteSet& noteSet,
                       const NoteEndSet& endSet, const InstrumentProfile& profile, int32_t pass);
void AssignVoicesSparse(const BarRange& range, const GroupSequence& groups, const NoteSet& noteSet,
                        const NoteEndSet& endSet, const InstrumentProfile& profile, int32_t pass);

// What one collection of a chunk found besides its clusters.
struct ChunkExtent {
    double lastEnd;  // latest group end of the chunk (-1 for the backward walk)
    int32_t highestPitch;
    int32_t lowestPitch;
};

// Sweeps one chunk of overlapping groups from `position` (advanced past it)
// and appends its clusters of at least minCount groups.  Overcrowded moments
// (more than 4 x the staff-part count groups) mark every active group 254.
ChunkExtent CollectClustersForward(const GroupSequence& groups, size_t& position,
                                   const InstrumentProfile& profile, int32_t minCount,
                                   std::vector<GroupCluster>& clusters);
// The same over groups in end order (latest end first).
ChunkExtent CollectClustersBackward(const GroupSequence& endOrder, size_t& position,
                                    const InstrumentProfile& profile, int32_t minCount,
                                    std::vector<GroupCluster>& clusters);

// Strict order of clusters: larger first, then by their distinct start
// times, then end times, then by group identity (creation order).
bool ClusterBefore(const GroupCluster& a, const GroupCluster& b);

// Removes groups whose voice does not fit the cluster (copying the cluster
// before the first removal into `copy`); true when every remaining group has
// a voice.
bool DropMisfitGroups(GroupCluster& cluster, bool keepUpper, const InstrumentProfile& profile,
                      std::optional<GroupCluster>& copy);
// Moves a row's secondary outer voice to the primary one where the group
// does not already hold it.
void NormaliseOuterVoices(const GroupCluster& cluster, int32_t (&row)[kVoicePatternWidth]);

// Pitch-led staff correction on a grand staff; returns the voice.
uint32_t AdjustStaffByPitch(const GroupSequence& groups, size_t position, uint32_t voice,
                            const InstrumentProfile& profile, uint32_t previousPitch);
// True when the group at `position` does not continue the previous line.
bool StopsContinuation(float barLength, const GroupSequence& groups, size_t position,
                       TimeSigPair timeSig, double previousEnd, const InstrumentProfile& profile,
                       int32_t highestPitch, int32_t lowestPitch, uint32_t& barIndex,
                       uint32_t voice);

// Length in seconds of the bar holding the earliest start of the groups,
// searched from the range's first bar.
float BarLengthAt(const GroupCluster& groups, const BarRange& range);

// Inserts the member notes of every group of the cluster into both sets.
void CollectClusterNotes(const GroupCluster& cluster, NoteSet& startSet, NoteEndSet& endSet);

// Sparse assignment steps (voice_sweeps.cpp).
// Groups ordered by end, latest first; equal ends by member indexes read from
// the highest down (larger first; a list that runs out first comes first).
GroupSequence GroupEndOrder(const GroupSequence& groups);
bool ContinuesGroup(const NoteGroup& p, const NoteGroup& c, float barLength, TimeSigPair timeSig);
bool TouchesLowerStaff(const GroupCluster& cluster, float barLength, const NoteSet& noteSet,
                       const NoteEndSet& endSet, TimeSigPair timeSig);
void SweepClustersForward(const BarRange& range, const GroupSequence& groups,
                          const NoteSet& noteSet, const NoteEndSet& endSet, size_t position,
                          int32_t k, TimeSigPair timeSig, const InstrumentProfile& profile,
                          bool final, int32_t pass);
void SweepClustersBackward(const BarRange& range, const GroupSequence& endOrder,
                           const NoteSet& noteSet, const NoteEndSet& endSet, size_t position,
                           int32_t k, TimeSigPair timeSig, const InstrumentProfile& profile,
                           int32_t pass);
// Groups in voice 1 (5) of a staff part that has no voice 0 (4) in the same
// bar window go back to 255 with the hint 254 (253) on their notes.
void ReleaseLoneSecondaryVoices(const GroupSequence& groups);
