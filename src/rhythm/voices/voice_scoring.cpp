/*
 * Rates the ways in which a cluster's groups can be spread over voices and picks the cheapest.
 * ChooseVoiceRow filters the rows of a pattern table by the voices and staff hints already given,
 * then adds up a backward and a forward link cost for each group. Rows that stretch a staff part
 * too far are held back as a last resort, and a main family without an acceptable row gives way to
 * its fallback. Times and pitches are read from note list 0 of the current track on every call, so
 * that track must stay current while a NoteEndSet is in use.
 */
#include "rhythm/voices/voice_scoring.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "rhythm/voices/internal/voice_track.h"

namespace {

using voice_track::BeatFraction;
using voice_track::HalfFrame;

const NoteRecord* CurrentTrackNotes() {
    const TrackRecord* track = voice_track::Current();
    return track ? track->noteLists[0].notes : nullptr;
}

// The range also takes in the markers 253 and 254. 255 is left out, so a search for any lower
// voice carries no lower-staff penalty.
bool LowerStaffVoice(uint32_t v) {
    return v >= 4 && v <= 254;
}

// The distance is in octaves and is halved up to one octave, so cost jumps just beyond it: 12
// semitones cost 0.5, 13 cost about 1.08.
float PitchDistance(int32_t a, int32_t b) {
    float d = static_cast<float>(std::abs(a - b)) / 12.0f;
    if (d <= 1.0f) d *= 0.5f;
    return d;
}

}  // namespace

// Ends are looked up at each comparison, so changing them, or the current track, while a set is
// alive would break its order. The index tie-break keeps notes with equal ends apart.
bool NoteEndOrder::operator()(uint32_t a, uint32_t b) const {
    const NoteRecord* notes = CurrentTrackNotes();
    const float endA = notes ? notes[a].notatedEnd : 0.0f;
    const float endB = notes ? notes[b].notatedEnd : 0.0f;
    if (endA != endB) return endA < endB;
    return a < b;
}

bool GroupHigherPitch(const NoteGroup* a, const NoteGroup* b) {
    return a->pitch > b->pitch;
}

float LinkCost(const NoteGroup& g, uint32_t k, TimeSigPair timeSig, float barLength) {
    const NoteRecord* notes = CurrentTrackNotes();
    // A bar without length (a track without bars) links nothing.
    if (!notes || !(barLength > 0.0f)) return kNoLink;
    // The gap is a share of the bar. An end at 2.0 and a start at 2.25 in a 2 s bar give 0.125
    // with a zero half frame, which is within the 0.25 of a four-beat bar.
    const float gap = static_cast<float>(
        std::abs(static_cast<double>(notes[k].notatedStart) + HalfFrame() - g.end) / barLength);
    if (gap > BeatFraction(timeSig)) return kNoLink;
    return PitchDistance(notes[k].chord[0].midiPitch, g.pitch);
}

float ForwardLinkCost(const NoteSet& startSet, const NoteGroup& g, uint32_t v, TimeSigPair timeSig,
                      const InstrumentProfile& profile, bool smallCluster, bool pitchWindow,
                      float barLength) {
    // This is what a missing link costs. The extra 1 makes a lower-staff voice lose to an upper
    // one when neither finds a link.
    const float penalty =
        profile.staffMode == 2 && smallCluster && LowerStaffVoice(v) && !pitchWindow ? 10001.0f
                                                                                     : kNoLink;
    const NoteRecord* notes = CurrentTrackNotes();
    if (!notes || g.members.empty()) return penalty;
    // The search starts at the group's own first member, so a group whose first note is not in
    // startSet gets the penalty at once.
    auto it = startSet.find(static_cast<uint32_t>(*g.members.begin()));
    if (it == startSet.end()) return penalty;
    const double halfFrame = HalfFrame();
    int64_t link = -1;
    for (++it; it != startSet.end(); ++it) {
        const NoteRecord& note = notes[*it];
        // Giving up here relies on startSet running in order of rising start.
        if (note.notatedStart >= g.end + 5.0f) return penalty;
        // Notes that begin while g still sounds are passed over; half a frame of overlap is
        // tolerated.
        if (!(note.notatedStart >= g.end - halfFrame)) continue;
        if (v == 255) {
            if (note.voice >= 4 && note.voice <= 7) return 0.0f;
        } else if (note.voice == v) {
            link = *it;
            break;
        }
    }
    if (link < 0) return penalty;
    const int32_t linkPitch = notes[link].chord[0].midiPitch;
    if (pitchWindow && std::abs(static_cast<int32_t>(g.pitch) - linkPitch) > 7) return penalty;
    // With pitchWindow set, a distance above 7 has already returned, so the result here is 10001 +
    // 1 = 10002.
    if (profile.staffMode == 2 && smallCluster && LowerStaffVoice(v) && g.pitch > linkPitch + 7)
        return penalty + 1.0f;
    return LinkCost(g, static_cast<uint32_t>(link), timeSig, barLength);
}

float BackwardLinkCost(const NoteEndSet& endSet, const NoteGroup& g, uint32_t v,
                       TimeSigPair timeSig, const InstrumentProfile& profile, bool smallCluster,
                       float barLength) {
    const float penalty =
        profile.staffMode == 2 && smallCluster && LowerStaffVoice(v) ? 10001.0f : kNoLink;
    const NoteRecord* notes = CurrentTrackNotes();
    if (!notes || g.members.empty()) return penalty;
    auto it = endSet.find(static_cast<uint32_t>(*g.members.begin()));
    // A first member at the very front of the set has no earlier note to link to.
    if (it == endSet.end() || it == endSet.begin()) return penalty;
    const double halfFrame = HalfFrame();
    int64_t link = -1;
    while (it != endSet.begin()) {
        --it;
        const NoteRecord& note = notes[*it];
        if (note.notatedEnd <= g.start - 5.0f) return penalty;
        // This mirrors the forward search: a note still sounding more than half a frame after g
        // starts is no predecessor.
        if (!(note.notatedEnd <= g.start + halfFrame)) continue;
        if (v == 255) {
            if (note.voice >= 4 && note.voice <= 7) return 0.0f;
        } else if (note.voice == v) {
            link = *it;
            break;
        }
    }
    if (link < 0) return penalty;
    const int32_t linkPitch = notes[link].chord[0].midiPitch;
    if (profile.staffMode == 2 && smallCluster && LowerStaffVoice(v) && g.pitch > linkPitch + 7)
        return penalty;
    if (!(barLength > 0.0f)) return kNoLink;
    const float gap = static_cast<float>(
        std::abs(g.start + halfFrame - static_cast<double>(notes[link].notatedEnd)) / barLength);
    // A gap of exactly one beat is refused here, whereas LinkCost accepts it.
    if (gap >= BeatFraction(timeSig)) return kNoLink;
    return PitchDistance(g.pitch, linkPitch);
}

bool RowSpansTooWide(const GroupCluster& cluster, const int32_t (&row)[kVoicePatternWidth],
                     const InstrumentProfile& profile) {
    if (profile.voiceMode != 0) return false;
    const int32_t limit = profile.program == 47 ? 16 : 12;
    const size_t n = std::min<size_t>(cluster.size(), kVoicePatternWidth);
    for (int32_t s = 0; s < 2; ++s) {
        for (size_t i = 0; i < n; ++i) {
            // Dividing by 4 gives the staff part: voices 0 to 3 are part 0, 4 to 7 part 1.
            if (row[i] / 4 != s) continue;
            for (size_t j = i + 1; j < n; ++j) {
                if (row[j] / 4 != s) continue;
                // Only notes of different groups are compared; the spread within one group is not
                // tested. Pitches 48 and 61 in voices 4 and 5 are 13 apart and too wide for the
                // limit of 12, while 48 and 60 pass.
                for (int32_t a : cluster[i]->members)
                    for (int32_t b : cluster[j]->members)
                        if (std::abs(NotePitch(a) - NotePitch(b)) > limit) return true;
            }
        }
    }
    return false;
}

int32_t HalfSpread(const GroupCluster& cluster, size_t i, size_t j) {
    if (i >= cluster.size() || j >= cluster.size() || cluster[i]->members.empty() ||
        cluster[j]->members.empty())
        return 0;
    int32_t highest = 0;
    for (int32_t m : cluster[i]->members) highest = std::max<int32_t>(highest, NotePitch(m));
    int32_t lowest = 255;
    for (int32_t m : cluster[j]->members) lowest = std::min<int32_t>(lowest, NotePitch(m));
    return highest - lowest;
}

bool RowStartsWith(const int32_t (&row)[kVoicePatternWidth],
                   std::initializer_list<int32_t> voices) {
    return VoiceRowMatches(row, voices.begin(), static_cast<int>(voices.size()));
}

namespace {

VoiceFamily MainFamilyOf(VoiceFamily family) {
    switch (family) {
        case VoiceFamily::Alt4:
            return VoiceFamily::Main4;
        case VoiceFamily::Alt8:
            return VoiceFamily::Main8;
        default:
            return family;
    }
}

// The grand-staff rows a cluster may only take when its outer groups already
// hold the outer voices.
bool GrandStaffAllows(const GroupCluster& cluster, const int32_t (&row)[kVoicePatternWidth]) {
    const size_t n = cluster.size();
    if (n == 4) {
        // Refused whatever voices the groups hold, unlike the next row, which has a condition.
        if (RowStartsWith(row, {1, 4, 6, 5})) return false;
        if (RowStartsWith(row, {0, 2, 1, 5}))
            return cluster[0]->voice() == 0 && cluster[3]->voice() == 5;
    } else if (n == 5) {
        if (RowStartsWith(row, {1, 4, 6, 7, 5})) return false;
        if (RowStartsWith(row, {0, 2, 3, 1, 5}))
            return cluster[0]->voice() == 0 && cluster[4]->voice() == 5;
    }
    return true;
}

bool ContradictsGivenVoices(const GroupCluster& cluster, const int32_t (&row)[kVoicePatternWidth]) {
    for (size_t i = 0; i < cluster.size(); ++i) {
        // 255 means no voice yet and contradicts nothing. Any other voice must match the row
        // exactly, hint 254 admits only voices 0 to 3, and hint 253 only 4 to 7.
        const uint8_t voice = cluster[i]->voice();
        const uint8_t hint = cluster[i]->staffHint();
        if (voice != 255 && voice != row[i]) return true;
        if (hint == 254 && row[i] >= 4) return true;
        if (hint == 253 && row[i] < 4) return true;
    }
    return false;
}

// The grand-staff tie rule: an odd cluster whose rows score the same chooses
// by the pitch spread of its upper and lower half.
bool HalfSpreadPrefers(const GroupCluster& cluster, const int32_t (&row)[kVoicePatternWidth],
                       const int32_t (&best)[kVoicePatternWidth]) {
    const size_t n = cluster.size();
    const size_t mid = n / 2;
    // The middle group counts in both halves. Single notes 72, 60 and 55 give up = 12 and low = 5,
    // so {0, 4, 5} replaces {0, 1, 4} and the close pair shares the lower part.
    const int32_t up = HalfSpread(cluster, 0, mid);
    const int32_t low = HalfSpread(cluster, mid, n - 1);
    // Testing both directions makes the outcome independent of which row was met first; equal
    // spreads favour the upper row.
    auto rule = [&](std::initializer_list<int32_t> upper, std::initializer_list<int32_t> lower) {
        return (RowStartsWith(row, upper) && RowStartsWith(best, lower) && up <= low) ||
               (RowStartsWith(row, lower) && RowStartsWith(best, upper) && up > low);
    };
    if (n == 3) return rule({0, 1, 4}, {0, 4, 5});
    if (n == 5) return rule({0, 2, 1, 4, 5}, {0, 1, 4, 6, 5});
    if (n == 7) return rule({0, 2, 3, 1, 4, 6, 5}, {0, 2, 1, 4, 6, 7, 5});
    return false;
}

}  // namespace

int32_t ChooseVoiceRow(const GroupCluster& cluster, float barLength, const NoteSet& startSet,
                       const NoteEndSet& endSet, VoiceFamily& family, TimeSigPair timeSig,
                       const InstrumentProfile& profile, int32_t removed, int32_t pass) {
    const size_t n = cluster.size();
    if (n == 0 || n > kVoicePatternWidth) return -1;
    // Dropped groups count as well: two groups left after one removal make 3, which is not small.
    const bool smallCluster = removed + static_cast<int32_t>(n) < 3;
    // The cheapest too-wide row, kept across both families; it is used only if neither offers a
    // row that fits.
    int32_t alternative = -1;
    float alternativeScore = 0.0f;
    bool alternativeFromMain = false;
    bool fallbackTried = false;

    // Runs at most twice, first for the family passed in and then for its fallback.
    for (;;) {
        int32_t best = -1;
        float bestScore = 0.0f;
        const VoicePatternTable* table = VoicePatternLookup(family, static_cast<int>(n));
        const int32_t rows = table ? std::clamp(table->count, 0, kVoicePatternRows) : 0;
        for (int32_t r = 0; r < rows; ++r) {
            const int32_t(&row)[kVoicePatternWidth] = table->rows[r];
            if (profile.layerMode == 0 && !GrandStaffAllows(cluster, row)) continue;
            if (ContradictsGivenVoices(cluster, row)) continue;
            // With no notes to link to, scores would say nothing, so the first row that agrees
            // with the given voices wins.
            if (profile.voiceMode == 2 && startSet.empty()) return r;

            float score = 0.0f;
            for (size_t i = 0; i < n; ++i) {
                const float a = BackwardLinkCost(endSet, *cluster[i], static_cast<uint32_t>(row[i]),
                                                 timeSig, profile, smallCluster, barLength);
                const float b =
                    ForwardLinkCost(startSet, *cluster[i], static_cast<uint32_t>(row[i]), timeSig,
                                    profile, smallCluster, false, barLength);
                // Two usable links are averaged, and a single one counts alone: 0.5 and 0.25 give
                // 0.375, while 0.5 and no link give 0.5. With neither, the forward cost enters
                // with its penalty, which outweighs ordinary pitch distances.
                if (a < kNoLink && b < kNoLink)
                    score += (a + b) * 0.5f;
                else if (a < kNoLink)
                    score += a;
                else
                    score += b;
            }

            if (RowSpansTooWide(cluster, row, profile)) {
                // A too-wide row from the main family is not displaced by one from the fallback,
                // however cheap.
                if (fallbackTried && alternative >= 0 && alternativeFromMain) continue;
                if (alternative >= 0 && !(alternativeScore > score)) continue;
                alternative = r;
                alternativeScore = score;
                alternativeFromMain = !fallbackTried;
                continue;
            }
            // In pass 1 an intact pair takes one voice on each staff part without comparing costs,
            // provided the checks above let the row through.
            if (profile.voiceMode == 0 && pass == 1 && n == 2 && removed == 0 &&
                RowStartsWith(row, {0, 4}))
                return r;
            // Only a strictly lower score replaces the best row, so ties keep the table's order of
            // preference.
            if (best < 0 || bestScore > score) {
                best = r;
                bestScore = score;
                continue;
            }
            if (profile.voiceMode == 0 && score == bestScore && n % 2 == 1 &&
                HalfSpreadPrefers(cluster, row, table->rows[best]))
                best = r;
        }
        if (best >= 0) return best;

        if (fallbackTried) {
            // The index belongs to the main table, so the family has to be switched back for the
            // caller's lookup.
            if (alternative >= 0 && alternativeFromMain) family = MainFamilyOf(family);
            return alternative;
        }
        // A lone group has no second group to be too far from, so no alternative can exist and
        // this returns -1.
        if (n == 1) return alternative;
        if (family != VoiceFamily::Main4 && family != VoiceFamily::Main8) return -1;
        fallbackTried = true;
        family = VoiceFallbackFamily(family);
    }
}
