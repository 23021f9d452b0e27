// The description of the timbre database's reference notes: its parser, and
// the committed description's and database's coverage of the pitched
// instrument types.
#include "engine/timbre/timbre_sources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "engine/instrument_types.h"
#include "engine/timbre/timbre_database.h"
#include "support/temp_shared_folder.h"
#include "support/source_file.h"

namespace {

TEST(TimbreSources, ParsesListsRangesAndComments) {
    std::vector<TimbreSourceEntry> entries;
    std::string error;
    ASSERT_TRUE(ParseTimbreSources("# header\n\n14 43 5 36-45/4  # cello\n9 74 4 60,62,70-71\n",
                                   &entries, &error));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].instrumentId, 14);
    EXPECT_EQ(entries[0].program, 43);
    // The range 36-45/4 steps by four from 36 to 40 and 44; the next step, 48, would overshoot,
    // yet 45 is still expected, because a range keeps its upper end even when the step doesn't
    // land on it.
    EXPECT_EQ(entries[0].pitches, (std::vector<uint8_t>{36, 40, 44, 45}));
    EXPECT_EQ(entries[1].grade, 4);
    EXPECT_EQ(entries[1].pitches, (std::vector<uint8_t>{60, 62, 70, 71}));
}

TEST(TimbreSources, MalformedEntriesNameTheirLine) {
    // Each text breaks one rule in turn: instrument id, program, grade or pitch out of range, a
    // range running downwards, no pitch list, trailing text, a field that is no number, and a step
    // of zero.
    for (const char* text : {"512 1 5 60", "3 0 5 60", "3 1 6 60", "3 1 5 128", "3 1 5 70-60",
                             "3 1 5", "3 1 5 60 extra", "x 1 5 60", "3 1 5 60-70/0"}) {
        std::vector<TimbreSourceEntry> entries;
        std::string error;
        EXPECT_FALSE(ParseTimbreSources(std::string("1 1 5 60\n") + text, &entries, &error))
            << text;
        EXPECT_EQ(error, "line 2: malformed entry") << text;
    }
}

TEST(TimbreSources, CommittedDescriptionCoversEveryPitchedType) {
    std::ifstream input((test_support::BuildFolder() / "resources").string() + "/idat-sources.txt");
    ASSERT_TRUE(input);
    std::stringstream text;
    text << input.rdbuf();
    std::vector<TimbreSourceEntry> entries;
    std::string error;
    ASSERT_TRUE(ParseTimbreSources(text.str(), &entries, &error)) << error;
    LoadInstrumentTypes();
    // Types 2, 5 and 8 share the reference notes of 1, 4 and 7. Both sides of the comparison below
    // are folded, so an entry listed under either id of a pair counts for both.
    const auto folded = [](int32_t id) { return id == 2 ? 1 : id == 5 ? 4 : id == 8 ? 7 : id; };
    for (int32_t id = 1; id < kBuiltInInstrumentTypes; ++id) {
        const InstrumentType& type = *g_instrumentTypes[id];
        if (type.flags & kInstrumentUnpitched) continue;
        std::set<int> pitches;
        for (const TimbreSourceEntry& entry : entries)
            if (folded(entry.instrumentId) == folded(id))
                pitches.insert(entry.pitches.begin(), entry.pitches.end());
        // Every pitch of the range within two semitones of a reference note.
        for (int pitch = type.lowestPitch; pitch <= type.topPitch; ++pitch) {
            // For pitch 60 a reference note anywhere from 58 to 62 will do.
            bool near = false;
            for (int reference = pitch - 2; reference <= pitch + 2; ++reference)
                near |= pitches.count(reference) > 0;
            EXPECT_TRUE(near) << "type " << id << " pitch " << pitch;
        }
    }
}

TEST(TimbreSources, CommittedDatabaseDescribesEveryPitchedTypeOverItsRange) {
    LoadInstrumentTypes();
    const std::u16string path =
        test_signals::SystemPath((test_support::BuildFolder() / "resources").string() + "/idat");
    ASSERT_TRUE(ReadTimbreDatabase(path.c_str()));
    std::vector<uint32_t> described(g_timbreGroupCount, 0);
    for (uint32_t i = 0; i < g_timbreDescriptionCount; ++i) {
        const TimbreDescription& description = g_timbreDescriptions[i];
        // This has to stop the test rather than just record a failure, since the index is used to
        // write into the vector below.
        ASSERT_LT(description.groupIndex, g_timbreGroupCount);
        EXPECT_GT(description.count, 0) << i;
        ++described[description.groupIndex];
    }
    const auto folded = [](int32_t id) { return id == 2 ? 1 : id == 5 ? 4 : id == 8 ? 7 : id; };
    for (int32_t id = 1; id < kBuiltInInstrumentTypes; ++id) {
        const InstrumentType& type = *g_instrumentTypes[id];
        if (type.flags & kInstrumentUnpitched) continue;
        std::set<int> pitches;
        // A group counts only if some description points to it. Only the type's id is folded here,
        // so groups must be stored under 1, 4 or 7, never 2, 5 or 8.
        for (uint32_t g = 0; g < g_timbreGroupCount; ++g)
            if (described[g] > 0 && g_timbreGroups[g].instrumentId == folded(id))
                pitches.insert(g_timbreGroups[g].pitch);
        // Matching takes groups up to 4 semitones away: every pitch of the
        // range can be recognised.
        for (int pitch = type.lowestPitch; pitch <= type.topPitch; ++pitch) {
            // The lowest group pitch not below the window decides alone: with groups at 50 and 65,
            // pitch 60 finds 65, which is above 64, so no group lies within reach.
            const auto near = pitches.lower_bound(pitch - 4);
            EXPECT_TRUE(near != pitches.end() && *near <= pitch + 4)
                << "type " << id << " pitch " << pitch;
        }
    }
    FreeInstrumentTypes();
}

}  // namespace
