/*
 * Collects linked notes of the current track into groups and spreads the groups over the voices of
 * a staff. LayerNoteGroups builds the groups, walks them in start order and compares each with the
 * group every layer last received; it then places the group whole, divides it, or marks it
 * unplaceable. Results live in the notes themselves (voice, list index, chord link, notated end),
 * so the groups can be deleted afterwards. The container owns the groups, while LayerState only
 * borrows pointers to them. A separate pass merges voices that move in step; it relies on the
 * voices and bar numbers already stored in the notes.
 */
#include "rhythm/groups/note_groups.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <vector>

#include "model/globals.h"
#include "model/note_order.h"
#include "model/tracks.h"
#include "rhythm/internal/current_track.h"

namespace {

using rhythm_tracks::CurrentTrack;

// Atomic, so groups made on different threads still get distinct serials.
std::atomic<uint64_t> g_groupSerial{0};

// Unlike a lookup of the current track, a negative index gives null here; a group made while no
// track is current therefore has no notes.
TrackRecord* TrackOf(int32_t track) {
    if (track < 0 || track >= kMaxTracks || static_cast<uint32_t>(track) >= g_trackCount)
        return nullptr;
    return &g_tracks[track];
}

double HalfFrame() {
    const TrackRecord* track = CurrentTrack();
    return track ? 0.5 * track->secondsPerFrame : 0.0;
}

// Beats of a bar, at least 1: a signature from a damaged file must not divide
// by zero.
int32_t SafeBeats(TimeSigPair signature) {
    return std::max(1, BeatsPerBar(signature));
}

uint32_t BarCount(const TrackRecord* track) {
    return track ? std::min<uint32_t>(track->barCount, kMaxBars) : 0;
}

// Part counts change here as notes join or leave chords: the parts a new
// count drops give back their extra blocks (nothing else would free them).
void SetRestCount(NoteRecord& note, int32_t count) {
    // A count of -1 holds no parts, so nothing is freed when it is replaced. Going from 3 to 1
    // frees two parts from index 1 on; going from 3 to -1 frees all three, yet -1 itself is stored
    // as the mark of a non-leading chord member.
    const int32_t held = std::min(note.notationPartCount, kNotationPartCapacity);
    const int32_t kept = std::max(count, 0);
    if (held > kept) FreeNotationParts(note.notationParts.hold(held) + kept, held - kept);
    note.notationPartCount = count;
}
void SetValueCount(NoteRecord& note, int32_t count) {
    const int32_t held = std::min(note.rhythmPartCount, kRhythmPartCapacity);
    const int32_t kept = std::max(count, 0);
    if (held > kept) FreeNotationParts(note.rhythmParts.hold(held) + kept, held - kept);
    note.rhythmPartCount = count;
}

}  // namespace

// ---------------------------------------------------------------------------
// ChordMatch

bool ChordMatch::better(const ChordMatch& a, const ChordMatch& b) {
    // A strict order: equal matches give false, so a search keeps the candidate it found first.
    if (a.exact != b.exact) return a.exact > b.exact;
    if (a.near != b.near) return a.near > b.near;
    return a.distance < b.distance;
}

// ---------------------------------------------------------------------------
// NoteGroup

NoteGroup::NoteGroup()
    : track(g_currentTrack), start(0), end(0), pitch(0), serial(g_groupSerial++) {}

NoteRecord* NoteGroup::notes() const {
    TrackRecord* record = TrackOf(track);
    return record ? record->noteLists[0].notes : nullptr;
}

// Keeps the rule that the lowest index leads: every member's chordLink holds the leader's index,
// the leader's notationPartCount is not -1, and the other members' is -1. The index is not checked
// against the list, so the caller must pass an existing note.
void NoteGroup::add(int32_t n) {
    NoteRecord* all = notes();
    if (!all || members.count(n)) return;
    const float self = static_cast<float>(n);
    if (members.empty()) {
        // A note that already leads itself keeps its parts; only a change of leader resets them.
        if (all[n].chordLink != self) {
            all[n].chordLink = self;
            SetRestCount(all[n], 0);
        }
    } else {
        const int32_t f = *members.begin();
        if (n > f) {
            all[n].chordLink = static_cast<float>(f);
            SetRestCount(all[n], -1);
        } else {
            // Every member follows the new leader, not only the old one.
            for (int32_t m : members) {
                all[m].chordLink = self;
                SetRestCount(all[m], -1);
            }
            if (all[n].chordLink != self) {
                all[n].chordLink = self;
                SetRestCount(all[n], 0);
            }
        }
    }
    members.insert(n);
    // The group's span is what all members share: 1.0 to 2.0 with 1.02 to 1.9 gives 1.02 to 1.9.
    // The pitch is the rounded mean, so 60, 64 and 67 give 64.
    float latestStart = all[*members.begin()].notatedStart;
    float earliestEnd = all[*members.begin()].notatedEnd;
    uint32_t pitchSum = 0;
    for (int32_t m : members) {
        latestStart = std::max(latestStart, all[m].notatedStart);
        earliestEnd = std::min(earliestEnd, all[m].notatedEnd);
        pitchSum += all[m].chord[0].midiPitch;
    }
    start = latestStart;
    end = earliestEnd;
    pitch = static_cast<uint8_t>(
        std::floor(static_cast<float>(pitchSum) / static_cast<float>(members.size()) + 0.5f));
}

// The end is not part of the set order, so this may be called on a group that sits in a container.
void NoteGroup::setEnd(float t) {
    NoteRecord* all = notes();
    if (all)
        for (int32_t m : members) all[m].notatedEnd = t;
    end = t;
}

std::pair<int32_t, int32_t> NoteGroup::pitchExtremes() const {
    NoteRecord* all = notes();
    int32_t highest = -1;
    int32_t lowest = -1;
    if (!all) return {highest, lowest};
    for (int32_t m : members) {
        const uint8_t p = all[m].chord[0].midiPitch;
        // On equal pitches the first member stays highest and the last becomes lowest, so a
        // two-note unison still yields two different notes.
        if (highest < 0 || p > all[highest].chord[0].midiPitch) highest = m;
        if (lowest < 0 || p <= all[lowest].chord[0].midiPitch) lowest = m;
    }
    return {highest, lowest};
}

void NoteGroup::setVoice(uint8_t v, bool resetStaff) {
    NoteRecord* all = notes();
    if (!all) return;
    for (int32_t m : members) {
        all[m].voice = v;
        if (resetStaff) all[m].listIndex = 0;
    }
}

// Voice 254 marks a group that found no layer, as opposed to 255, which means not placed yet.
// Dropping both counts also gives back the parts' extra blocks.
void NoteGroup::markUnplaceable() {
    NoteRecord* all = notes();
    if (!all) return;
    for (int32_t m : members) {
        all[m].listIndex = 0;
        all[m].voice = 254;
        SetValueCount(all[m], 0);
        SetRestCount(all[m], 0);
    }
}

uint8_t NoteGroup::voice() const {
    NoteRecord* all = notes();
    return all && !members.empty() ? all[*members.begin()].voice : 255;
}

uint8_t NoteGroup::staffHint() const {
    NoteRecord* all = notes();
    return all && !members.empty() ? all[*members.begin()].listIndex : 0;
}

// Start and members form the key, so neither may change while a group is in a set with this order;
// add has to be finished before the insert.
bool NoteGroupStartOrder::operator()(const NoteGroup* a, const NoteGroup* b) const {
    if (a->start != b->start) return a->start < b->start;
    return std::lexicographical_compare(a->members.begin(), a->members.end(), b->members.begin(),
                                        b->members.end());
}

void ClearNoteGroups(NoteGroupSet& container) {
    // The set holds dangling pointers until clear, which compares no elements and so does not read
    // them.
    for (NoteGroup* g : container) delete g;
    container.clear();
}

uint8_t NotePitch(int32_t n) {
    const TrackRecord* track = CurrentTrack();
    if (!track || !track->noteLists[0].notes || n < 0 ||
        static_cast<uint32_t>(n) >= track->noteLists[0].count)
        return 0;
    return track->noteLists[0].notes[n].chord[0].midiPitch;
}

bool NoteHigherPitch(int32_t a, int32_t b) {
    return NotePitch(a) > NotePitch(b);
}

uint32_t FirstNoteBar(int32_t note) {
    const TrackRecord* track = CurrentTrack();
    if (!track || !track->noteLists[0].notes || note < 0 ||
        static_cast<uint32_t>(note) >= track->noteLists[0].count)
        return 0;
    return track->noteLists[0].notes[note].rhythmParts[0].bar;
}

// ---------------------------------------------------------------------------
// Building

void AddNoteGroup(NoteGroupSet& container, NoteGroup* g, bool split) {
    auto insert = [&container](NoteGroup* group) {
        // The container takes ownership. When it already has an equal group, the new one is
        // deleted, so the caller must not use it afterwards.
        if (!container.insert(group).second) delete group;
    };
    if (!split) {
        insert(g);
        return;
    }
    // Deals the notes out from high to low in groups of at most two, and opens a new group when a
    // note lies more than 12 below the current pitch. 72, 67, 55 become {72, 67} and {55}; 72 and
    // 59 are parted at once, 72 and 60 are not. Each add links the note to its new leader.
    std::vector<int32_t> byPitch(g->members.begin(), g->members.end());
    std::stable_sort(byPitch.begin(), byPitch.end(), NoteHigherPitch);
    NoteGroup* current = nullptr;
    for (int32_t member : byPitch) {
        if (!current) {
            current = new NoteGroup;
        } else if (current->members.size() == 2 || NotePitch(member) + 12 < current->pitch) {
            insert(current);
            current = new NoteGroup;
        }
        current->add(member);
    }
    if (current) insert(current);
    delete g;
}

void BuildNoteGroups(NoteGroupSet& container, NoteSet::const_iterator first,
                     NoteSet::const_iterator end, const InstrumentProfile& profile) {
    TrackRecord* track = CurrentTrack();
    if (!track || !track->noteLists[0].notes) return;
    NoteRecord* notes = track->noteLists[0].notes;
    const uint32_t bars = BarCount(track);
    // The cursor stops at the last bar: later entries of barEnd are not bars.
    uint32_t cursor = 0;
    // This pass must finish before groups are built: it turns old -1 marks into 0, so that any -1
    // met below means the note joined a group in this run. The chord links are kept, as they
    // decide the membership. Notes have to come in start order for the bar cursor.
    for (auto it = first; it != end; ++it) {
        NoteRecord& note = notes[*it];
        note.listIndex = 0;
        note.voice = 255;
        if (note.notationPartCount == -1) note.notationPartCount = 0;
        while (cursor + 1 < bars && note.notatedStart >= track->barEnd[cursor]) ++cursor;
        note.rhythmParts[0].bar = cursor;
    }
    const float halfFrame = static_cast<float>(0.5 * track->secondsPerFrame);
    for (auto it = first; it != end; ++it) {
        const int32_t n = static_cast<int32_t>(*it);
        if (notes[n].rhythmPartCount == -1 || notes[n].notationPartCount == -1) continue;
        auto* group = new NoteGroup;
        group->add(n);
        const uint8_t list = notes[n].listIndex;
        if (list < kMaxNoteLists && track->noteLists[list].listValue == 0) {
            int32_t c = -1;
            for (auto next = std::next(it); next != end; ++next) {
                const int32_t m = static_cast<int32_t>(*next);
                const float overlap = std::min(notes[n].notatedEnd, notes[m].notatedEnd) -
                                      std::max(notes[n].notatedStart, notes[m].notatedStart);
                // The scan ends at the first note that overlaps n by half a frame or less, linked
                // or not.
                if (!(overlap > halfFrame)) break;
                if (notes[m].chordLink != static_cast<float>(n)) continue;
                if (notes[m].listIndex == notes[n].listIndex) {
                    group->add(m);
                    SetRestCount(notes[m], -1);
                } else {
                    if (c < 0) c = m;
                    notes[m].chordLink = static_cast<float>(c);
                }
            }
        }
        AddNoteGroup(container, group, profile.splitMode == 2);
    }
}

// ---------------------------------------------------------------------------
// Staff split

bool GroupsConflict(const NoteGroup& a, const NoteGroup& b, float barLength) {
    // Expects a to start no later than b. Starts less than a thirty-second note apart (minus 5 ms)
    // conflict whatever the overlap: in a 2-second 4/4 bar the limit is 0.0625 - 0.005 = 0.0575 s.
    const TimeSigPair signature = CurrentTimeSig();
    float unit = -0.005f;
    if (signature.numerator > 0)
        unit = static_cast<float>(signature.denominator) * barLength /
                   static_cast<float>(signature.numerator * 32) -
               0.005f;
    if (b.start - a.start < unit) return true;
    const float overlap = std::min(a.end, b.end) - b.start;
    if (HalfFrame() >= overlap) return false;
    // Short overlaps are tolerated, up to a quarter beat or half the shorter group. With a 0.5 s
    // beat and two 1-second groups the limit is 0.125 s: an overlap of 0.1 passes, 0.2 conflicts.
    const float limit = std::min(barLength / static_cast<float>(SafeBeats(signature)) * 0.25f,
                                 0.5f * std::min(b.end - b.start, a.end - a.start));
    return limit <= overlap;
}

bool GroupsCross(const NoteGroup& a, const NoteGroup& b, float barLength) {
    const NoteGroup& x = b.start < a.start ? b : a;
    const NoteGroup& y = &x == &a ? b : a;
    if (!GroupsConflict(x, y, barLength)) return false;
    // Crossing means that a note of b lies strictly between notes of a. The test is one-sided: a =
    // {60, 67} with b = {64} crosses, the reverse does not.
    for (int32_t m : b.members) {
        const uint8_t p = NotePitch(m);
        bool above = false;
        bool below = false;
        for (int32_t k : a.members) {
            above = above || NotePitch(k) > p;
            below = below || NotePitch(k) < p;
        }
        if (above && below) return true;
    }
    return false;
}

bool ShouldSplitChord(NoteGroupSet::iterator position, const NoteGroupSet& container,
                      float barLength, int32_t highPitch, int32_t lowPitch,
                      const InstrumentProfile& profile, bool splitDefault) {
    if (profile.splitMode == 1) return splitDefault;
    const int32_t limit = profile.program == 47 ? 16 : 12;
    if (profile.splitMode == 0 && highPitch - lowPitch > limit) return true;
    const NoteGroup& g = **position;
    // Each conflicting later group overwrites the answer, so the last one that starts before g
    // ends decides, even against a default of true.
    for (auto h = std::next(position); h != container.end() && (*h)->start <= g.end; ++h)
        if (GroupsConflict(g, **h, barLength)) splitDefault = GroupsCross(g, **h, barLength);
    return splitDefault;
}

namespace {

void PlaceInLayer(NoteGroup* g, int v, LayerState& layers, int32_t& overallMax) {
    g->setVoice(static_cast<uint8_t>(v), true);
    overallMax = std::max(overallMax, v);
    NoteGroup* held = layers.groups[v];
    // The previous holder is shortened to make room, unless the layer's cut flag is off, as it is
    // for the temporary groups of PlaceSplitChord.
    if (layers.cut[v] && held && g->start < held->end) held->setEnd(g->start);
    layers.groups[v] = g;
}

int32_t LayerDistance(int32_t pitch, const NoteGroup* held) {
    // 10000 exceeds any pitch difference, so an empty layer loses to every layer that holds a
    // group.
    return held ? std::abs(pitch - static_cast<int32_t>(held->pitch)) : 10000;
}

}  // namespace

// Mode 2 keeps the group whole; otherwise each note picks its own layer and the group may be
// replaced by several. In that case position and the old group are gone on return. With an empty
// candidate set nothing happens; else candidates ends up as the layers used.
void PlaceGroupInLayer(NoteGroupSet::iterator position, std::set<int>& candidates,
                       LayerState& layers, NoteGroupSet& container, int32_t& overallMax, int mode,
                       const InstrumentProfile& profile, bool plainTies) {
    NoteGroup* g = *position;
    if (candidates.empty()) return;
    if (candidates.size() == 1) {
        PlaceInLayer(g, *candidates.begin(), layers, overallMax);
        return;
    }
    if (mode == 2) {
        int best = -1;
        int32_t bestDistance = 0;
        // Layers come in ascending order and only a smaller distance wins, so a tie goes to the
        // lowest layer. Pitch 64 against held pitches 60 and 67 picks the second, at distance 3.
        for (int layer : candidates) {
            const int32_t d = LayerDistance(g->pitch, layers.groups[layer]);
            if (best < 0 || d < bestDistance) {
                best = layer;
                bestDistance = d;
            }
        }
        candidates = {best};
        PlaceInLayer(g, best, layers, overallMax);
        return;
    }

    NoteRecord* notes = g->notes();
    const int32_t threshold = profile.program == 47 ? 60 : 53;
    bool samePitch = true;
    for (int32_t m : g->members) samePitch = samePitch && NotePitch(m) == g->pitch;
    std::map<int, std::vector<int32_t>> chosen;
    int commonLayer = -1;
    bool allSame = true;
    size_t index = 0;
    // All notes choose against the layers as they stood before this group; nothing is placed until
    // the loop is done.
    for (int32_t n : g->members) {
        const int32_t p = notes ? notes[n].chord[0].midiPitch : 0;
        int best = -1;
        int32_t bestDistance = 0;
        for (int layer : candidates) {
            const NoteGroup* held = layers.groups[layer];
            const int32_t d = LayerDistance(p, held);
            if (best < 0 || d < bestDistance) {
                best = layer;
                bestDistance = d;
            } else if (!plainTies && d == bestDistance && d != 10000) {
                // Both layers hold a group here, since an empty one would have distance 10000. Low
                // notes break the tie downwards, others upwards: with threshold 53, pitch 50
                // between 48 and 52 goes to the layer holding 48.
                const NoteGroup* winner = layers.groups[best];
                if ((p < threshold && held->pitch < winner->pitch) ||
                    (p >= threshold && held->pitch > winner->pitch))
                    best = layer;
            }
        }
        ++index;
        const bool last = index == g->members.size();
        // A chord that would stay whole on one layer gives up its last note,
        // so that the chord is divided as asked.
        if (g->members.size() > 1 && last && allSame && best == commonLayer &&
            (samePitch || mode == 0)) {
            for (int layer : candidates)
                if (layer != commonLayer) {
                    best = layer;
                    break;
                }
        }
        if (commonLayer < 0) commonLayer = best;
        allSame = allSame && best == commonLayer;
        chosen[best].push_back(n);
    }

    // The old group must leave the set first: if all notes chose one layer, the new part equals it
    // and the insert would be refused.
    container.erase(position);
    delete g;
    candidates.clear();
    for (auto& [layer, members] : chosen) {
        auto* part = new NoteGroup;
        for (int32_t n : members) part->add(n);
        PlaceInLayer(part, layer, layers, overallMax);
        candidates.insert(layer);
        if (!container.insert(part).second) {
            // An equal group is already there; the layer must not keep the
            // one that is not kept.
            for (NoteGroup*& held : layers.groups)
                if (held == part) held = nullptr;
            delete part;
        }
    }
}

namespace {

// Bar length at the staff split's cursor.  Without bars a 2-second bar, the
// chord pass's default, stands in (barEnd holds no bar then).
float LayerBarLength(const TrackRecord* track, uint32_t& cursor, float start) {
    const uint32_t bars = BarCount(track);
    if (bars == 0) return 2.0f;
    while (cursor + 1 < bars && start >= track->barEnd[cursor + 1]) ++cursor;
    // Groups arrive in start order and the cursor stays one bar behind, so this is true only
    // before the end of the first bar.
    if (start < track->barEnd[cursor]) return track->barEnd[0] - track->barOrigin;
    if (cursor + 1 < bars) return track->barEnd[cursor + 1] - track->barEnd[cursor];
    if (bars >= 2) return track->barEnd[bars - 1] - track->barEnd[bars - 2];
    return track->barEnd[0] - track->barOrigin;
}

// Places g through a divided placement that starts from two temporary layers:
// its highest note in layer `high`, its lowest in layer `low`.  Afterwards
// every layer that received a group holds it; a layer still holding a
// temporary group keeps what it held before.
void PlaceSplitChord(NoteGroupSet::iterator position, NoteGroupSet& container, LayerState& layers,
                     LayerState working, int high, int low, std::set<int>& candidates,
                     int32_t& overallMax, const InstrumentProfile& profile, bool plainTies) {
    // Read before placing, because the placement may delete the group.
    const auto [highest, lowest] = (*position)->pitchExtremes();
    // Temporary groups are made without linking: they only lend their pitch.
    NoteGroup top;
    NoteGroup bottom;
    top.pitch = NotePitch(highest);
    bottom.pitch = NotePitch(lowest);
    // The temporary groups go into a copy of the layers, since they die with this function. They
    // pull notes by pitch: with 72 and 48 as extremes, a 67 goes to the high layer, 5 away instead
    // of 19. Layers without a group cannot compete at 10000.
    working.groups[high] = &top;
    working.groups[low] = &bottom;
    working.cut[high] = false;
    working.cut[low] = false;
    PlaceGroupInLayer(position, candidates, working, container, overallMax, 1, profile, plainTies);
    for (int layer = 0; layer < kMaxLayers; ++layer) {
        NoteGroup* placed = working.groups[layer];
        if (placed == &top || placed == &bottom) continue;
        layers.groups[layer] = placed;
    }
}

}  // namespace

// Returns the highest layer used plus one: 0 for an empty note set, at least 1 otherwise. Without
// a current track no groups are built, so the loop, which needs the track, does not run.
uint32_t LayerNoteGroups(const NoteSet& noteSet, NoteSet::const_iterator first,
                         NoteSet::const_iterator end, const InstrumentProfile& profile,
                         TimeSigPair timeSig) {
    if (noteSet.empty()) return 0;
    const TrackRecord* track = CurrentTrack();
    NoteGroupSet container;
    BuildNoteGroups(container, first, end, profile);
    LayerState layers{};
    for (bool& flag : layers.cut) flag = true;
    int32_t overallMax = 0;
    uint32_t cursor = 0;
    const float beat = 1.0f / static_cast<float>(SafeBeats(timeSig));

    for (auto it = container.begin(); it != container.end();) {
        // Taken first, because placing g can erase it from the container. Parts inserted further
        // on are met again, but they already have a voice and are skipped.
        const auto next = std::next(it);
        NoteGroup* g = *it;
        if (g->voice() != 255) {
            it = next;
            continue;
        }
        const float start = g->start;  // g may be replaced by its parts below
        const float barLength = LayerBarLength(track, cursor, start);
        bool conflict = false;
        for (const NoteGroup* held : layers.groups)
            conflict = conflict || (held && GroupsConflict(*held, *g, barLength));
        const auto [highest, lowest] = g->pitchExtremes();
        const int32_t high = NotePitch(highest);
        const int32_t low = NotePitch(lowest);

        // A lone note without conflict restarts the layout: every sounding layer is ended at its
        // start and emptied, and the note takes voice 0.
        if (!conflict && g->members.size() == 1) {
            for (NoteGroup*& held : layers.groups) {
                if (held && held->end > g->start) held->setEnd(g->start);
                held = nullptr;
            }
            g->setVoice(0, true);
            layers.groups[0] = g;
        } else if (!conflict) {
            for (NoteGroup* held : layers.groups)
                if (held && held->end > g->start) held->setEnd(g->start);
            std::set<int> candidates{0, 1, 2, 3, 4, 5, 6, 7};
            bool splitDefault = profile.splitMode == 0;
            if (profile.splitMode == 0) {
                const int32_t span = high - low;
                const size_t size = g->members.size();
                const bool compact = (span < 7 && (high < 56 || low > 59)) ||
                                     (span >= 7 && span <= 12 && (high < 60 || low > 59));
                // Three or four notes in close position stay together if they last long enough.
                // For 60, 64, 67 the span is 7 and the lowest is above 59; with four beats in a
                // 2-second bar they must exceed 2/3 * 0.25 * 2 = 0.33 s.
                if (size >= 3 && size <= 4 && compact &&
                    g->end - g->start > 2.0f / 3.0f * beat * barLength)
                    splitDefault = false;
                if (size == 2 && span <= 4 && (high < 56 || low > 64)) splitDefault = false;
            }
            if (ShouldSplitChord(it, container, barLength, high, low, profile, splitDefault)) {
                // Starts from empty layers: earlier voices have no say, so the chord divides
                // between layers 0 and 1 around its outer notes.
                LayerState working{};
                PlaceSplitChord(it, container, layers, working, 0, 1, candidates, overallMax,
                                profile, profile.splitMode != 0);
            } else {
                PlaceGroupInLayer(it, candidates, layers, container, overallMax, 2, profile, false);
            }
            // Layers the chord did not use are ended and released, so later groups are not
            // compared with voices from before it.
            for (int layer = 0; layer < kMaxLayers; ++layer) {
                if (candidates.count(layer)) continue;
                NoteGroup*& held = layers.groups[layer];
                if (held && held->end > start) held->setEnd(start);
                held = nullptr;
            }
        } else {
            std::set<int> free;
            int occupied = 0;
            int lastOccupied = -1;
            int empty1 = -1;
            int empty2 = -1;
            // A layer is free when it is empty or its group does not conflict with g. occupied
            // counts only free layers that hold a group.
            for (int layer = 0; layer < kMaxLayers; ++layer) {
                NoteGroup* held = layers.groups[layer];
                if (held && GroupsConflict(*held, *g, barLength)) continue;
                free.insert(layer);
                if (held) {
                    ++occupied;
                    lastOccupied = layer;
                } else if (empty1 < 0) {
                    empty1 = layer;
                } else if (empty2 < 0) {
                    empty2 = layer;
                }
            }
            if (free.empty()) {
                g->markUnplaceable();
            } else if (profile.splitMode == 1 || profile.splitMode == 3) {
                PlaceGroupInLayer(it, free, layers, container, overallMax, 2, profile, false);
            } else {
                bool crossing = false;
                for (const NoteGroup* held : layers.groups)
                    crossing = crossing || (held && GroupsCross(*g, *held, barLength));
                // The group stays whole if it encloses no note of a conflicting group, needs no
                // split and, in split mode 0, has at most one free layer with a group to follow.
                if (!crossing &&
                    !ShouldSplitChord(it, container, barLength, high, low, profile, false) &&
                    !(profile.splitMode == 0 && occupied > 1)) {
                    PlaceGroupInLayer(it, free, layers, container, overallMax, 2, profile, false);
                } else if (occupied > 1) {
                    // Two or more existing voices can take the notes, so mode 0 divides a chord
                    // among the free layers by pitch distance.
                    PlaceGroupInLayer(it, free, layers, container, overallMax, 0, profile, false);
                } else if (free.size() < 2) {
                    g->markUnplaceable();
                } else {
                    // Division needs two layers. A single continuing voice is ended here and its
                    // layer becomes the second one when only one empty layer was found; with none
                    // continuing, at least two are empty. Both indices are therefore valid below.
                    if (occupied == 1) {
                        NoteGroup*& held = layers.groups[lastOccupied];
                        if (held->end > g->start) held->setEnd(g->start);
                        held = nullptr;
                        if (empty2 < 0) empty2 = lastOccupied;
                    }
                    PlaceSplitChord(it, container, layers, layers, empty1, empty2, free, overallMax,
                                    profile, true);
                }
            }
        }
        it = next;
    }
    // The layers still point to these groups, so they must not be read after this.
    ClearNoteGroups(container);
    return static_cast<uint32_t>(overallMax + 1);
}

// ---------------------------------------------------------------------------
// Staff finish

void MergeHomophonicVoices(NoteGroupSet& container) {
    // Works through stretches of whole bars. Within a stretch and staff, groups must either start
    // and end together or follow one another; if that holds throughout and at least two coincide,
    // each set of coinciding groups becomes one chord and the whole stretch gets voice 0. One
    // partial overlap leaves the staff's voices as they are for that stretch.
    const TrackRecord* track = CurrentTrack();
    if (!track) return;
    const uint32_t bars = BarCount(track);
    const double halfFrame = 0.5 * track->secondsPerFrame;
    const int staffParts = track->noteListCount == 2 ? 2 : 1;
    // A snapshot, because merging erases and inserts while the walk goes on. Merged groups lie
    // before next, so their deleted pointers are not visited again.
    const std::vector<NoteGroup*> order(container.begin(), container.end());

    size_t next = 0;
    while (next < order.size()) {
        uint32_t b = FirstNoteBar(*order[next]->members.begin());
        bool active[2] = {true, true};
        bool unison[2] = {false, false};
        NoteGroup* previous[2] = {nullptr, nullptr};
        std::vector<NoteGroup*> run[2];
        std::vector<std::vector<NoteGroup*>> finished[2];
        // The stretch grows while a group sounds past its last bar by more than half a frame: with
        // a first bar ending at 2.0, a group ending at 2.3 draws the second bar in.
        while (next < order.size() && FirstNoteBar(*order[next]->members.begin()) <= b) {
            NoteGroup* g = order[next++];
            while (b + 1 < bars && g->end - halfFrame > track->barEnd[b]) ++b;
            const uint8_t voice = g->voice();
            if (voice == 254 || voice == 255) continue;
            const uint8_t s = g->staffHint();
            if (s >= staffParts || !active[s]) continue;
            if (!previous[s]) {
                previous[s] = g;
                run[s] = {g};
            } else if (g->start <= previous[s]->start) {
                // In start order this means an equal start. The ends must match exactly; a tiny
                // difference makes the staff inactive.
                if (g->end == previous[s]->end) {
                    run[s].push_back(g);
                    unison[s] = true;
                } else {
                    active[s] = false;
                }
            } else if (g->start >= previous[s]->end) {
                finished[s].push_back(run[s]);
                previous[s] = g;
                run[s] = {g};
            } else {
                active[s] = false;
            }
        }
        for (int s = 0; s < staffParts; ++s) {
            if (!active[s] || !unison[s]) continue;
            // A run is closed only when a later group starts, so the last one is still pending.
            if (!run[s].empty()) finished[s].push_back(run[s]);
            for (const std::vector<NoteGroup*>& groups : finished[s]) {
                if (groups.size() == 1) {
                    groups[0]->setVoice(0, false);
                    continue;
                }
                auto* merged = new NoteGroup;
                for (NoteGroup* g : groups) {
                    for (int32_t m : g->members) merged->add(m);
                    // Erasing by pointer compares the group's contents, so it has to come before
                    // the delete.
                    container.erase(g);
                    delete g;
                }
                // Passing false keeps each note on its staff. The voice is set before the insert,
                // since a refused group is deleted.
                merged->setVoice(0, false);
                if (!container.insert(merged).second) delete merged;
            }
        }
    }
}
