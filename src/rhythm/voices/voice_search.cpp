/*
 * Gives note groups their voices. AssignVoices gathers the shown notes by end time, runs the dense
 * or the sparse assignment, and then turns voices 4 to 7 into voices 0 to 3 of the second note
 * list. The dense assignment works chunk by chunk: it collects overlapping groups into clusters,
 * applies a scored row to each, and lets the single groups that follow continue an outer voice.
 * Two closing passes deal with groups still at 255. Order matters, because one group can belong to
 * several clusters and the voice it gets in the first restricts the rows open to the later ones.
 */
#include "rhythm/voices/voice_search.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "model/globals.h"
#include "model/note_order.h"
#include "rhythm/voices/internal/voice_collect.h"
#include "rhythm/voices/internal/voice_track.h"
#include "rhythm/internal/current_track.h"

namespace {

using rhythm_tracks::CurrentTrack;

using voice_track::BeatFraction;
using voice_track::HalfFrame;
using voice_track::MarkUnassignedUnplaceable;

// Continuity is kept for the outer voices only: 0, 1, 4 and 5.
struct VoiceContinuity {
    // Both arrays use the slots of ContinuityIndex and describe the same group: the one that ended
    // last in that voice. Pitch 255 and time -1 mean that the voice has not been used since the
    // reset.
    uint32_t pitch[4];
    float time[4];
    void reset() {
        for (int i = 0; i < 4; ++i) {
            pitch[i] = 255;
            time[i] = -1.0f;
        }
    }
};
// Maps a slot back to its voice, so the order must stay the inverse of ContinuityIndex.
constexpr uint32_t kOuterVoices[4] = {0, 1, 4, 5};
int32_t ContinuityIndex(uint32_t voice) {
    switch (voice) {
        case 0:
            return 0;
        case 1:
            return 1;
        case 4:
            return 2;
        case 5:
            return 3;
        default:
            return -1;
    }
}

// The outputs are overwritten, not widened, so after a call they describe this group alone. A
// group without members gives 0 and 255.
void PitchExtremesOf(const NoteGroup& g, int32_t& highest, int32_t& lowest) {
    highest = 0;
    lowest = 255;
    for (int32_t m : g.members) {
        highest = std::max<int32_t>(highest, NotePitch(m));
        lowest = std::min<int32_t>(lowest, NotePitch(m));
    }
}

// Distinct values of a cluster, ascending.
template <typename Field>
std::vector<float> DistinctTimes(const GroupCluster& cluster, Field field) {
    std::vector<float> times;
    for (const NoteGroup* g : cluster) times.push_back(field(*g));
    std::sort(times.begin(), times.end());
    // Only exactly equal times are merged; there is no tolerance here.
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

// -1, 0, 1 for a first difference over the shorter list.
int CompareOverShorter(const std::vector<float>& a, const std::vector<float>& b) {
    // A difference in length alone does not count: {1, 2} against {1, 2, 3} gives 0, and the
    // caller moves on to its next criterion.
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

}  // namespace

int32_t VoiceStaffPartCount() {
    const TrackRecord* track = CurrentTrack();
    // Without a current track the answer is one staff part.
    return track && track->noteListCount == 2 ? 2 : 1;
}

VoiceFamily MainFamilyFor(const InstrumentProfile& profile) {
    return VoiceStaffPartCount() == 2 && (profile.staffMode == 0 || profile.staffMode == 2)
               ? VoiceFamily::Main8
               : VoiceFamily::Main4;
}

// ---------------------------------------------------------------------------
// Clusters

ChunkExtent CollectClustersForward(const GroupSequence& groups, size_t& position,
                                   const InstrumentProfile& profile, int32_t minCount,
                                   std::vector<GroupCluster>& clusters) {
    // The groups must come in start order, because the sweep looks only at the next group to
    // decide whether anything else joins.
    return voice_collect::Collect<voice_collect::Forward>(groups, position, profile, minCount,
                                                          clusters);
}

ChunkExtent CollectClustersBackward(const GroupSequence& endOrder, size_t& position,
                                    const InstrumentProfile& profile, int32_t minCount,
                                    std::vector<GroupCluster>& clusters) {
    return voice_collect::Collect<voice_collect::Backward>(endOrder, position, profile, minCount,
                                                           clusters);
}

bool ClusterBefore(const GroupCluster& a, const GroupCluster& b) {
    // Larger clusters come first, so the tightest arrangements are settled before smaller clusters
    // that share their groups.
    if (a.size() != b.size()) return a.size() > b.size();
    auto start = [](const NoteGroup& g) { return g.start; };
    auto end = [](const NoteGroup& g) { return g.end; };
    if (const int c = CompareOverShorter(DistinctTimes(a, start), DistinctTimes(b, start)))
        return c < 0;
    if (const int c = CompareOverShorter(DistinctTimes(a, end), DistinctTimes(b, end)))
        return c < 0;
    // Sizes are equal by now, so both can be indexed together. The serials decide between clusters
    // with matching times.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i]->serial != b[i]->serial) return a[i]->serial < b[i]->serial;
    return false;
}

bool DropMisfitGroups(GroupCluster& cluster, bool keepUpper, const InstrumentProfile& profile,
                      std::optional<GroupCluster>& copy) {
    copy.reset();
    for (size_t i = 0; i < cluster.size();) {
        const size_t n = cluster.size();
        // The highest inner voice allowed depends on the size: up to three groups may use only
        // voices 0, 1, 4 and 5, four also 2 and 6, and larger clusters all eight.
        const uint32_t level = n <= 3 ? 1 : n == 4 ? 2 : 3;
        const uint32_t v = cluster[i]->voice();
        const bool misfit =
            v != 255 &&
            ((keepUpper && v >= 4 && profile.staffMode == 2 && n <= 2) || v % 4 > level);
        if (!misfit) {
            ++i;
            continue;
        }
        // Taken before the first removal only, so the copy holds the whole original cluster; it
        // stays empty if nothing is dropped.
        if (!copy) copy = cluster;
        cluster.erase(cluster.begin() + static_cast<std::ptrdiff_t>(i));
        // Removal shrinks the cluster and can lower the limit, so groups already passed must be
        // tested again. If a voice 3 group leaves a cluster of four, the limit falls from 2 to 1
        // and a voice 2 group no longer fits either.
        i = 0;
    }
    // True means that every group left has a voice, or that none is left, so the caller has
    // nothing to choose.
    for (const NoteGroup* g : cluster)
        if (g->voice() == 255) return false;
    return true;
}

// Where a row uses voice 1 on top or 5 at the bottom without its outer partner 0 or 4, the group
// moves to the outer voice, unless it already holds the inner one.
void NormaliseOuterVoices(const GroupCluster& cluster, int32_t (&row)[kVoicePatternWidth]) {
    auto voiceOf = [&](size_t i) { return i < cluster.size() ? cluster[i]->voice() : 255; };
    switch (cluster.size()) {
        case 1:
            if (RowStartsWith(row, {1}) && voiceOf(0) != 1) row[0] = 0;
            if (RowStartsWith(row, {5}) && voiceOf(0) != 5) row[0] = 4;
            break;
        case 2:
            if ((RowStartsWith(row, {1, 4}) || RowStartsWith(row, {1, 5})) && voiceOf(0) != 1)
                row[0] = 0;
            // The row may have just been changed above: {1, 5} becomes {0, 5} and then {0, 4}. It
            // is still {1, 5} here if the first group holds voice 1, so both forms are tested.
            if ((RowStartsWith(row, {0, 5}) || RowStartsWith(row, {1, 5})) && voiceOf(1) != 5)
                row[1] = 4;
            break;
        case 3:
            if (RowStartsWith(row, {0, 1, 5}) && voiceOf(2) != 5) row[2] = 4;
            if (RowStartsWith(row, {1, 4, 5}) && voiceOf(0) != 1) row[0] = 0;
            break;
        case 4:
            if (RowStartsWith(row, {0, 2, 1, 5}) && voiceOf(3) != 5) row[3] = 4;
            if (RowStartsWith(row, {1, 4, 6, 5}) && voiceOf(0) != 1) row[0] = 0;
            break;
        default:
            break;
    }
}

float BarLengthAt(const GroupCluster& groups, const BarRange& range) {
    const TrackRecord* track = CurrentTrack();
    if (!track || groups.empty()) return 0.0f;
    float s = groups[0]->start;
    // Finds the earliest start in the cluster, ignoring differences within 0.0001 s.
    for (const NoteGroup* g : groups)
        if (g->start < s - 0.0001f) s = g->start;
    const uint32_t bars = std::min<uint32_t>(track->barCount, kMaxBars);
    if (bars == 0) return 0.0f - track->barOrigin;
    const uint32_t lastIndex = bars - 1;
    // Bar ends rise, so the forward walk from the first bar is a binary search.
    const uint32_t from = std::min(range.firstBar, lastIndex);
    const float* ends = track->barEnd;
    // Finds the first bar whose end lies after s. With ends 2, 4 and 6 and s = 4 it gives index 2,
    // since a start on a bar line belongs to the bar it opens. A start beyond every end gets the
    // last bar.
    uint32_t b =
        static_cast<uint32_t>(std::partition_point(ends + from, ends + lastIndex,
                                                   [s](float end) { return s >= end - 0.0001f; }) -
                              ends);
    // Bar 0 begins at the track's origin, any other bar at the end of the one before. The walk
    // back that follows serves groups that start before the range's first bar.
    auto barStart = [&](uint32_t i) { return i == 0 ? track->barOrigin : track->barEnd[i - 1]; };
    while (b > 0 && barStart(b) - 0.0001f > s) --b;
    return track->barEnd[b] - barStart(b);
}

// Both sets receive the same note indexes and differ only in order; a group shared by several
// clusters adds its notes once.
void CollectClusterNotes(const GroupCluster& cluster, NoteSet& startSet, NoteEndSet& endSet) {
    for (const NoteGroup* g : cluster) {
        for (int32_t m : g->members) {
            startSet.insert(static_cast<uint32_t>(m));
            endSet.insert(static_cast<uint32_t>(m));
        }
    }
}

// ---------------------------------------------------------------------------
// Continuation of single groups

uint32_t AdjustStaffByPitch(const GroupSequence& groups, size_t position, uint32_t voice,
                            const InstrumentProfile& profile, uint32_t previousPitch) {
    if (profile.layerMode != 0) return voice;
    const NoteGroup& g = *groups[position];
    const NoteGroup* next = position + 1 < groups.size() ? groups[position + 1] : nullptr;
    // The next group serves as a guide only if it does not overlap the one after it.
    if (next && position + 2 < groups.size() && next->end > groups[position + 2]->start)
        next = nullptr;
    if (voice == 0 || voice == 1) {
        if (next && next->pitch < 55 && g.pitch < 55) voice = 4;
        // The fall must exceed 9 semitones: after 64, pitch 54 moves to voice 4 because 63 < 64,
        // but 55 stays.
        if (previousPitch != 255 && g.pitch + 9u < previousPitch) voice = 4;
    }
    // This sees the result of the block above and can undo it. A fall from 80 to 70 first gives
    // voice 4, but if the next group is above 65 too, the voice returns to 0.
    if (voice == 4 || voice == 5) {
        if (next && next->pitch > 65 && g.pitch > 65) voice = 0;
        if (previousPitch != 255 && g.pitch > previousPitch + 9) voice = 0;
    }
    // Only the outer voice of each staff part is handed back; 255 passes through unchanged.
    if (voice == 1) voice = 0;
    if (voice == 5) voice = 4;
    return voice;
}

// True means that the group at position must not carry on the voice. barIndex is also an output:
// it moves to the group's bar when the bar test lets the group continue.
bool StopsContinuation(float barLength, const GroupSequence& groups, size_t position,
                       TimeSigPair timeSig, double previousEnd, const InstrumentProfile& profile,
                       int32_t highestPitch, int32_t lowestPitch, uint32_t& barIndex,
                       uint32_t voice) {
    if (voice == 255) return true;
    const NoteGroup& g = *groups[position];
    if (!(barLength > 0.0f)) return true;
    // The silence since the previous end, as a share of the bar, must stay below one beat.
    if (std::abs(g.start - previousEnd) / barLength + HalfFrame() >= BeatFraction(timeSig))
        return true;
    const bool hasNext = position + 1 < groups.size();
    if (hasNext && g.end > groups[position + 1]->start) return true;
    // The outer voices skip the pitch and bar tests below in this mode.
    if (profile.layerMode == 0 && (voice == 0 || voice == 4)) return false;
    if (g.pitch > highestPitch + 7) return true;
    // The lower bound is tested only from 7 up, where subtracting 7 cannot go below zero.
    if (lowestPitch >= 7 && g.pitch < lowestPitch - 7) return true;
    const uint32_t b = FirstNoteBar(*g.members.begin());
    if (b <= barIndex) {
        barIndex = b;
        return false;
    }
    if (!hasNext) return true;
    // On entering a new bar, q and h step through neighbouring groups while h stays in that bar
    // and does not overlap q. If this reaches a later bar or the end of the groups, the voice
    // stops; if an overlap inside the bar halts it first, the voice continues.
    size_t q = position + 1;
    size_t h = position + 2;
    while (h < groups.size() && FirstNoteBar(*groups[h]->members.begin()) == b &&
           groups[q]->end <= groups[h]->start) {
        ++h;
        ++q;
    }
    if (h >= groups.size()) return true;
    if (FirstNoteBar(*groups[h]->members.begin()) > b) return true;
    barIndex = b;
    return false;
}

// ---------------------------------------------------------------------------
// Entry and the dense assignment

void AssignVoices(const BarRange& range, const NoteSet& noteSet, NoteSet::const_iterator first,
                  NoteSet::const_iterator last, const NoteGroupSet& groups,
                  const InstrumentProfile& profile, int32_t pass) {
    const TrackRecord* track = CurrentTrack();
    if (!track || !track->noteLists[0].notes || noteSet.empty()) return;
    NoteRecord* notes = track->noteLists[0].notes;
    NoteEndSet endSet;
    // All shown notes of the list go in, not just those between first and last, so backward links
    // can reach outside that stretch.
    for (uint32_t i = 0; i < track->noteLists[0].count; ++i)
        if (IsNoteShown(&notes[i], -1, -1)) endSet.insert(i);
    const GroupSequence order(groups.begin(), groups.end());
    if (profile.voiceMode == 2)
        AssignVoicesSparse(range, order, noteSet, endSet, profile, pass);
    else
        AssignVoicesDense(range, order, noteSet, endSet, profile, pass);

    TrackRecord& record = g_tracks[g_currentTrack];
    // Must follow the assignment, which reads this count through VoiceStaffPartCount to decide how
    // many voices exist. It goes back to 2 at the first note found in a lower voice.
    record.noteListCount = 1;
    for (auto it = first; it != last; ++it) {
        NoteRecord& note = notes[*it];
        if (!IsNoteShown(&note, -1, -1)) continue;
        note.listIndex = 0;
        // Only voices 4..7 belong to the lower staff part; the markers
        // 253..255 stay as they are.
        if (note.voice >= 4 && note.voice <= 7) {
            note.listIndex = 1;
            // Voices count from 0 within each list, so voice 6 becomes voice 2 of list 1.
            note.voice = static_cast<uint8_t>(note.voice - 4);
            record.noteListCount = 2;
        }
    }
}

void AssignVoicesDense(const BarRange& range, const GroupSequence& groups, const NoteSet& noteSet,
                       const NoteEndSet& endSet, const InstrumentProfile& profile, int32_t pass) {
    const TimeSigPair timeSig = CurrentTimeSig();
    const int32_t staffParts = VoiceStaffPartCount();
    VoiceContinuity continuity;
    size_t position = 0;
    while (position < groups.size()) {
        continuity.reset();
        std::vector<GroupCluster> clusters;
        // With a minimum of 2, lone groups passed on the way to the first overlap form no cluster
        // and wait for the closing passes.
        const ChunkExtent extent = CollectClustersForward(groups, position, profile, 2, clusters);
        // Collection returns without clusters only when it has used up the groups, so this ends
        // the loop.
        if (clusters.empty()) continue;
        std::stable_sort(clusters.begin(), clusters.end(), ClusterBefore);

        NoteSet chunkStarts;
        NoteEndSet chunkEnds;
        // In this mode links are sought only among the notes of the chunk's own clusters.
        if (profile.voiceMode == 1)
            for (const GroupCluster& c : clusters) CollectClusterNotes(c, chunkStarts, chunkEnds);
        const NoteSet& startSet = profile.voiceMode == 1 ? chunkStarts : noteSet;
        const NoteEndSet& endsSet = profile.voiceMode == 1 ? chunkEnds : endSet;

        for (GroupCluster& cluster : clusters) {
            if (cluster.size() > static_cast<size_t>(4 * staffParts)) {
                MarkUnassignedUnplaceable(cluster);
                continue;
            }
            std::optional<GroupCluster> copy;
            // When every remaining group already has a voice the cluster is skipped, and
            // continuity is not updated from it.
            if (DropMisfitGroups(cluster, false, profile, copy)) continue;
            const int32_t removed = copy ? static_cast<int32_t>(copy->size() - cluster.size()) : 0;
            VoiceFamily family = MainFamilyFor(profile);
            const float barLength = BarLengthAt(cluster, range);
            // A track with two staff parts can still use the four-voice family, so this limit may
            // be lower than the one above.
            if (cluster.size() > static_cast<size_t>(VoiceFamilySize(family))) {
                MarkUnassignedUnplaceable(cluster);
                continue;
            }
            const int32_t r = ChooseVoiceRow(cluster, barLength, startSet, endsSet, family, timeSig,
                                             profile, removed, pass);
            // The lookup has to follow the choice, because ChooseVoiceRow may have changed family
            // and its index refers to the family it left there.
            const VoicePatternTable* table =
                VoicePatternLookup(family, static_cast<int>(cluster.size()));
            if (r < 0 || !table) {
                MarkUnassignedUnplaceable(cluster);
                continue;
            }
            // A local copy, since NormaliseOuterVoices edits the row and the shared tables must
            // keep their values.
            int32_t row[kVoicePatternWidth];
            std::copy(table->rows[r], table->rows[r] + kVoicePatternWidth, row);
            if ((profile.layerMode == 0 || profile.layerMode == 2) && pass == 1)
                NormaliseOuterVoices(cluster, row);
            for (size_t i = 0; i < cluster.size(); ++i) {
                NoteGroup& g = *cluster[i];
                g.setVoice(static_cast<uint8_t>(row[i]), true);
                const int32_t slot = ContinuityIndex(static_cast<uint32_t>(row[i]));
                // Clusters are not visited in time order, so a group replaces the stored one only
                // if it ends later.
                if (slot >= 0 && g.end > continuity.time[slot]) {
                    continuity.pitch[slot] = g.pitch;
                    continuity.time[slot] = g.end;
                }
            }
        }

        // Single groups after the chunk continue a voice of it.
        if (position >= groups.size()) continue;
        const NoteGroup& head = *groups[position];
        uint32_t barIndex = FirstNoteBar(*head.members.begin());
        uint32_t voice = 255;
        uint32_t previousPitch = 255;
        if (profile.voiceMode == 1) {
            voice = 0;
        } else {
            const float headBar = BarLengthAt({groups[position]}, range);
            int32_t bestDistance = 0;
            for (int slot = 0; slot < 4; ++slot) {
                // Only voices used in this chunk whose last end lies within one beat of the head
                // group are candidates; the nearest in pitch wins. If none qualifies, voice stays
                // 255, the loop below stops at once, and collection resumes at the same group.
                if (continuity.time[slot] < 0.0f || !(headBar > 0.0f)) continue;
                if (!(std::abs(head.start - continuity.time[slot]) / headBar + HalfFrame() <
                      BeatFraction(timeSig)))
                    continue;
                const int32_t distance =
                    std::abs(static_cast<int32_t>(continuity.pitch[slot]) - head.pitch);
                if (voice == 255 || distance < bestDistance) {
                    voice = kOuterVoices[slot];
                    bestDistance = distance;
                    previousPitch = continuity.pitch[slot];
                }
            }
        }
        double previousEnd = extent.lastEnd;
        int32_t highest = extent.highestPitch;
        int32_t lowest = extent.lowestPitch;
        while (position < groups.size()) {
            NoteGroup& g = *groups[position];
            if (StopsContinuation(BarLengthAt({groups[position]}, range), groups, position, timeSig,
                                  previousEnd, profile, highest, lowest, barIndex, voice))
                break;
            if (profile.voiceMode == 0) {
                // Pitches from 70 up take voice 0 and those below 52 voice 4, whatever came
                // before; only 52 to 69 follow the running voice.
                voice = g.pitch > 69 ? 0
                        : g.pitch < 52
                            ? 4
                            : AdjustStaffByPitch(groups, position, voice, profile, previousPitch);
            }
            g.setVoice(static_cast<uint8_t>(voice), true);
            // From here on the range for the next group is this group's own, no longer the whole
            // chunk's.
            PitchExtremesOf(g, highest, lowest);
            previousPitch = g.pitch;
            previousEnd = g.end;
            ++position;
        }
    }

    // Backward link pass.
    const TimeSigPair signature = timeSig;
    // Going from last to first means the groups after this one have already been dealt with when
    // its forward link is sought.
    for (size_t i = groups.size(); i-- > 0;) {
        NoteGroup& g = *groups[i];
        if (g.voice() != 255) continue;
        if (profile.voiceMode == 1) {
            g.setVoice(0, true);
            continue;
        }
        const float barLength = BarLengthAt({groups[i]}, range);
        // Starting at the no-link cost means that only a real link can win. With the pitch window
        // on, a missing link costs exactly this much, so a group with none keeps 255 for the last
        // pass.
        float best = kNoLink;
        for (uint32_t v : kOuterVoices) {
            const float cost =
                ForwardLinkCost(noteSet, g, v, signature, profile, true, true, barLength);
            if (cost < best) {
                best = cost;
                g.setVoice(static_cast<uint8_t>(v), true);
            }
        }
        if (g.voice() == 1) g.setVoice(0, true);
        if (g.voice() == 5) g.setVoice(4, true);
    }

    // Forward fallback pass.
    if (groups.empty()) return;
    uint32_t voice = 255;
    double previousEnd = -1.0;
    int32_t highest = 0;
    int32_t lowest = 255;
    uint32_t previousPitch = 255;
    uint32_t barIndex = FirstNoteBar(*groups[0]->members.begin());
    for (size_t position = 0; position < groups.size(); ++position) {
        NoteGroup& g = *groups[position];
        if (g.voice() != 255) {
            // A group that already has a voice breaks the run, so the next open group in the
            // middle register starts afresh from its pitch.
            voice = 255;
            continue;
        }
        if (profile.voiceMode == 1) {
            voice = 0;
            continue;
        }
        if (g.pitch > 69) {
            voice = 0;
        } else if (g.pitch < 52) {
            voice = 4;
        } else {
            // A fresh start splits the middle register at 55: 52 to 54 begin in voice 4, 55 to 69
            // in voice 0. AdjustStaffByPitch may then still change the staff.
            if (voice == 255 || StopsContinuation(BarLengthAt({groups[position]}, range), groups,
                                                  position, signature, previousEnd, profile,
                                                  highest, lowest, barIndex, voice))
                voice = g.pitch < 55 ? 4 : 0;
            voice = AdjustStaffByPitch(groups, position, voice, profile, previousPitch);
        }
        g.setVoice(static_cast<uint8_t>(voice), true);
        previousPitch = g.pitch;
        PitchExtremesOf(g, highest, lowest);
        previousEnd = g.end;
    }
}
