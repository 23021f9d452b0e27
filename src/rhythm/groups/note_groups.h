// Note groups: notes of the current track that start together and are written
// as one chord in one voice.  The quantiser builds them, lays them out on up to
// eight provisional layers (the staff split), gives them voices, and finally
// joins groups of a staff part that move in strict unison.
//
// Everything here works on the current track's note list 0 and reads and
// writes the note records directly, on the thread of the rhythm pass, without
// a lock of its own (the callers hold g_modelMutex where the model says so).
// Containers and groups are temporary: made and freed inside one quantiser run.
#pragma once

#include <cstdint>
#include <set>
#include <utility>

#include "rhythm/rhythm_basics.h"

// Ranking of a chord partner: more exact matches, then more near matches,
// then the smaller distance.
struct ChordMatch {
    int32_t exact;
    int32_t near;
    float distance;
    // True when a ranks before b.
    static bool better(const ChordMatch& a, const ChordMatch& b);
};

// A chord being built or placed.  Members are note indexes of `track`, in
// ascending order; the first leads the chord.  Allocated with new, one by one;
// owned by the container it is in (or by whoever made it until inserted).
struct NoteGroup {
    int32_t track;
    float start;    // latest notated start of the members
    float end;      // earliest notated end of the members
    uint8_t pitch;  // mean MIDI pitch of the members, rounded half up
    std::set<int32_t> members;
    // Creation order within the process: the fixed identity that breaks ties
    // between otherwise equal groups (never an address, so runs repeat).
    uint64_t serial;

    // An empty group of the current track.
    NoteGroup();

    // Links note n in: the lowest index leads (chordLink = its own index,
    // notation-part count 0), every other member points to it (count -1).
    void add(int32_t n);
    // Every member's notated end and the group's end become t.
    void setEnd(float t);
    // (highest, lowest) member: the first member with the greatest pitch and
    // the last member with the smallest; (-1, -1) for an empty group.
    std::pair<int32_t, int32_t> pitchExtremes() const;
    // Every member's voice becomes v; with resetStaff also its staff part 0.
    void setVoice(uint8_t v, bool resetStaff);
    // Staff part 0, voice 254 and both part counts 0 for every member.
    void markUnplaceable();
    // Voice and staff part of the first member (255 and 0 when empty).
    uint8_t voice() const;
    uint8_t staffHint() const;
    // Notes of the group's track (null when it has none).
    NoteRecord* notes() const;
};

// Group order: start ascending, then the member lists element by element
// (a list that begins the other comes first).  Reads the groups' start, so a
// group's members and start do not change while it is in a set.
struct NoteGroupStartOrder {
    bool operator()(const NoteGroup* a, const NoteGroup* b) const;
};
// Owns its groups: release them with ClearNoteGroups.
using NoteGroupSet = std::set<NoteGroup*, NoteGroupStartOrder>;

// Deletes every group of the container and empties it.
void ClearNoteGroups(NoteGroupSet& container);

// Note order of the current track by pitch (first chord entry), highest first.
bool NoteHigherPitch(int32_t a, int32_t b);
// MIDI pitch of note n of the current track (0 when it has no chord entry).
uint8_t NotePitch(int32_t n);

// Fills an empty container from the notes at positions [first, end) of the
// note set: resets their voices, records the bar of each start in the first
// rhythm part, and gathers chords (cut into pairs for splitMode 2).
void BuildNoteGroups(NoteGroupSet& container, NoteSet::const_iterator first,
                     NoteSet::const_iterator end, const InstrumentProfile& profile);
// Inserts g (taking ownership); with split, cuts it into groups of at most two
// notes from the highest down, starting a new group at a gap of more than an
// octave below the current group's mean.
void AddNoteGroup(NoteGroupSet& container, NoteGroup* g, bool split);

// Staff split steps; bar lengths in seconds.
bool GroupsConflict(const NoteGroup& a, const NoteGroup& b, float barLength);
bool GroupsCross(const NoteGroup& a, const NoteGroup& b, float barLength);
bool ShouldSplitChord(NoteGroupSet::iterator position, const NoteGroupSet& container,
                      float barLength, int32_t highPitch, int32_t lowPitch,
                      const InstrumentProfile& profile, bool splitDefault);

constexpr int kMaxLayers = 8;
// The eight layers of the staff split: the group each holds (not owned) and
// whether a group placed there cuts the one it replaces.
struct LayerState {
    NoteGroup* groups[kMaxLayers];
    bool cut[kMaxLayers];
};
// Places the group at `position`: mode 2 puts it whole on the nearest layer,
// modes 0 and 1 divide it note by note (the group is then replaced in the
// container by one group per chosen layer, and deleted).  On return
// `candidates` holds the layers that received a group.
void PlaceGroupInLayer(NoteGroupSet::iterator position, std::set<int>& candidates,
                       LayerState& layers, NoteGroupSet& container, int32_t& overallMax, int mode,
                       const InstrumentProfile& profile, bool plainTies);

// The staff split over the notes [first, end) of the note set: provisional
// layers in NoteRecord.voice, cut ends, chord links and dropped groups.
// Returns the number of layers used, 0 for an empty note set.
uint32_t LayerNoteGroups(const NoteSet& noteSet, NoteSet::const_iterator first,
                         NoteSet::const_iterator end, const InstrumentProfile& profile,
                         TimeSigPair timeSig);

// The staff finish: in each stretch of bars, a staff part whose groups move in
// strict unison becomes one chord per onset, all in voice 0.
void MergeHomophonicVoices(NoteGroupSet& container);

// The bar of a note's notated start as the group builder recorded it.
uint32_t FirstNoteBar(int32_t note);
