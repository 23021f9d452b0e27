// Scoring of voice arrangements: for a cluster of note groups sounding
// together, ChooseVoiceRow picks one row of a voice pattern table, scoring
// each row by how well every group links to the nearest earlier and later
// notes already in the voice the row gives it.
//
// Works on the current track; reads the notes only (the family reference is
// the one thing it changes).  Thread of the rhythm pass, no lock of its own.
//
// Cost scale: 0 a perfect link; below 10000 a pitch distance (octaves, halved
// within one); 10000 no usable link; 10001 and 10002 penalties for lower-staff
// voices on tracks whose staves follow the voice count.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "rhythm/groups/note_groups.h"
#include "rhythm/voice_patterns.h"

constexpr float kNoLink = 10000.0f;

// Note indexes of the current track ordered by notated end, then index.
struct NoteEndOrder {
    bool operator()(uint32_t a, uint32_t b) const;
};
using NoteEndSet = std::set<uint32_t, NoteEndOrder>;

// Groups that sounded together at one moment, highest pitch first (at most
// eight: clusters are only formed while at most 4 x the staff-part count
// groups are active).  The groups belong to the caller's container.
using GroupCluster = std::vector<NoteGroup*>;

// Higher NoteGroup.pitch first; use with a stable sort.
bool GroupHigherPitch(const NoteGroup* a, const NoteGroup* b);

// Cost of linking group g to the later note k (bar length in seconds).
float LinkCost(const NoteGroup& g, uint32_t k, TimeSigPair timeSig, float barLength);
// Cost of g in voice v (255: any lower-staff voice) against the next note of
// that voice in startSet, searched up to 5 s after g's end.
float ForwardLinkCost(const NoteSet& startSet, const NoteGroup& g, uint32_t v, TimeSigPair timeSig,
                      const InstrumentProfile& profile, bool smallCluster, bool pitchWindow,
                      float barLength);
// The same against the previous note of voice v in endSet, up to 5 s before
// g's start.
float BackwardLinkCost(const NoteEndSet& endSet, const NoteGroup& g, uint32_t v,
                       TimeSigPair timeSig, const InstrumentProfile& profile, bool smallCluster,
                       float barLength);

// True when the row puts two notes more than 12 semitones apart (16 for
// program 47) on one staff part of a grand staff.
bool RowSpansTooWide(const GroupCluster& cluster, const int32_t (&row)[kVoicePatternWidth],
                     const InstrumentProfile& profile);
// Highest member pitch of group i minus lowest member pitch of group j; 0
// when either is missing or empty.
int32_t HalfSpread(const GroupCluster& cluster, size_t i, size_t j);

// Row prefix test (a list of voices, as the voice tables' RowStartsWith).
bool RowStartsWith(const int32_t (&row)[kVoicePatternWidth], std::initializer_list<int32_t> voices);

// A row index of table cluster.size() - 1 of `family`, which may have been
// switched to its fallback (or back) on return; -1 when no row is acceptable.
// `removed`: groups DropMisfitGroups took out of the cluster.
int32_t ChooseVoiceRow(const GroupCluster& cluster, float barLength, const NoteSet& startSet,
                       const NoteEndSet& endSet, VoiceFamily& family, TimeSigPair timeSig,
                       const InstrumentProfile& profile, int32_t removed, int32_t pass);
