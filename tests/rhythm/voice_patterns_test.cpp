/*
 * Checks the tables that list which voices a cluster of N simultaneous groups may take, one row
 * per choice. VoicePatternLookup picks a table by family and N; the main families hold rows
 * without voice crossings, and their fallback families hold rows with crossings. The tests fix row
 * counts, order and contents, the zero filling that VoiceRowMatches compares against, and the
 * effect of repeated initialisation. The tables are global and must be filled by
 * InitVoicePatternTables before any lookup.
 */
#include "rhythm/voice_patterns.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

class VoicePatternsTest : public ::testing::Test {
protected:
    // Filling the tables before each test also undoes changes an earlier test made to them, so the
    // tests do not depend on their order.
    void SetUp() override { InitVoicePatternTables(); }
};

// The caller must supply n, because the zeros after a row's end look the same as voice 0.
std::vector<int32_t> Row(const VoicePatternTable& table, int r, int n) {
    return std::vector<int32_t>(table.rows[r], table.rows[r] + n);
}

// Rank of a voice from the top of the track: upper part before lower part,
// within a part the order 0, 2, 3, 1.
int Rank(int32_t voice) {
    // Indexed by voice, not by rank: voice 1 is lowest in its part and gets 3. Voice 5 becomes 4 +
    // 3 = 7, the bottom of the track.
    static constexpr int kWithinPart[4] = {0, 3, 1, 2};
    return (voice / 4) * 4 + kWithinPart[voice % 4];
}

// Ranks must rise strictly, so a repeated voice fails as well. {0, 2, 3, 1} has ranks 0, 1, 2, 3
// and passes; {1, 0, 2} starts with 3, 0 and fails. A single voice has no neighbour and passes.
bool CrossingFree(const VoicePatternTable& table, int r, int n) {
    for (int i = 0; i + 1 < n; ++i)
        if (Rank(table.rows[r][i]) >= Rank(table.rows[r][i + 1])) return false;
    return true;
}

struct FamilyCase {
    VoiceFamily family;
    int size;
    std::vector<int> counts;  // per N
    int total;
};

// The totals are written out separately, so a mistyped count shows up as a wrong sum, as in 2 + 1
// + 1 + 1 = 5.
const FamilyCase kFamilies[] = {
    {VoiceFamily::Main4, 4, {2, 1, 1, 1}, 5},
    {VoiceFamily::Main8, 8, {4, 6, 4, 5, 6, 3, 2, 1}, 31},
    {VoiceFamily::Alt4, 4, {0, 1, 4, 4}, 9},
    {VoiceFamily::Alt8, 8, {0, 2, 10, 14, 29, 36, 40, 31}, 162},
};

TEST_F(VoicePatternsTest, RowCountsPerFamilyAndTable) {
    for (const FamilyCase& c : kFamilies) {
        EXPECT_EQ(VoiceFamilySize(c.family), c.size);
        int total = 0;
        for (int n = 1; n <= c.size; ++n) {
            const VoicePatternTable* table = VoicePatternLookup(c.family, n);
            ASSERT_NE(table, nullptr);
            // N counts from 1 while the list counts from 0, hence n - 1.
            EXPECT_EQ(table->count, c.counts[n - 1]) << "family " << int(c.family) << " N " << n;
            total += table->count;
        }
        EXPECT_EQ(total, c.total);
    }
}

TEST_F(VoicePatternsTest, ClustersBeyondTheFamilyHaveNoTable) {
    // Null means that N lies outside 1 to the family size. An N in range without rows still has a
    // table, with count 0, as Alt4 has for N 1.
    for (const FamilyCase& c : kFamilies) {
        EXPECT_EQ(VoicePatternLookup(c.family, 0), nullptr);
        EXPECT_EQ(VoicePatternLookup(c.family, -1), nullptr);
        EXPECT_EQ(VoicePatternLookup(c.family, c.size + 1), nullptr);
    }
    // The limit belongs to the family: 5 is too many for Main4, although Main8 has a table for it.
    EXPECT_EQ(VoicePatternLookup(VoiceFamily::Main4, 5), nullptr);
    EXPECT_EQ(VoicePatternLookup(VoiceFamily::Main8, 9), nullptr);
}

TEST_F(VoicePatternsTest, SingleGroupTablesInOrder) {
    const VoicePatternTable* eight = VoicePatternLookup(VoiceFamily::Main8, 1);
    ASSERT_EQ(eight->count, 4);
    // Row order is part of the contract, since ChooseVoiceRow returns a row index. The first voice
    // of each staff part, 0 and 4, comes before the second ones, 1 and 5.
    EXPECT_EQ(eight->rows[0][0], 0);
    EXPECT_EQ(eight->rows[1][0], 4);
    EXPECT_EQ(eight->rows[2][0], 1);
    EXPECT_EQ(eight->rows[3][0], 5);
    const VoicePatternTable* four = VoicePatternLookup(VoiceFamily::Main4, 1);
    ASSERT_EQ(four->count, 2);
    EXPECT_EQ(four->rows[0][0], 0);
    EXPECT_EQ(four->rows[1][0], 1);
    EXPECT_EQ(VoicePatternLookup(VoiceFamily::Alt4, 1)->count, 0);
    EXPECT_EQ(VoicePatternLookup(VoiceFamily::Alt8, 1)->count, 0);
}

TEST_F(VoicePatternsTest, SampledRowsAreWhereTheyBelong) {
    struct Case {
        VoiceFamily family;
        int n, row;
        std::vector<int32_t> voices;
    };
    // Apart from row 2 of Main8 with N 5, these are the last rows of their tables, so a row lost
    // or added further up shifts them and shows here. Alt8 with N 7, for example, has 40 rows and
    // is sampled at 39.
    const Case cases[] = {
        {VoiceFamily::Main4, 4, 0, {0, 2, 3, 1}},
        {VoiceFamily::Main8, 2, 5, {4, 5}},
        {VoiceFamily::Main8, 5, 2, {0, 2, 3, 1, 4}},
        {VoiceFamily::Main8, 8, 0, {0, 2, 3, 1, 4, 6, 7, 5}},
        {VoiceFamily::Alt4, 3, 3, {1, 0, 2}},
        {VoiceFamily::Alt8, 3, 9, {2, 3, 0}},
        {VoiceFamily::Alt8, 5, 28, {2, 3, 0, 1, 5}},
        {VoiceFamily::Alt8, 6, 35, {2, 0, 4, 1, 5, 6}},
        {VoiceFamily::Alt8, 7, 39, {2, 0, 4, 1, 6, 5, 7}},
        {VoiceFamily::Alt8, 8, 30, {2, 0, 1, 3, 6, 4, 5, 7}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Row(*VoicePatternLookup(c.family, c.n), c.row, c.n), c.voices)
            << "family " << int(c.family) << " N " << c.n << " row " << c.row;
}

TEST_F(VoicePatternsTest, RowsHoldDistinctVoicesAndZerosBeyondTheirLength) {
    for (const FamilyCase& c : kFamilies) {
        for (int n = 1; n <= c.size; ++n) {
            const VoicePatternTable& table = *VoicePatternLookup(c.family, n);
            for (int r = 0; r < kVoicePatternRows; ++r) {
                std::set<int32_t> seen;
                for (int i = 0; i < kVoicePatternWidth; ++i) {
                    const int32_t v = table.rows[r][i];
                    // Both unused rows and the unused end of a used row must be zero, because
                    // prefix comparison reads past a row's own length.
                    if (r >= table.count || i >= n) {
                        EXPECT_EQ(v, 0);
                    } else {
                        EXPECT_GE(v, 0);
                        EXPECT_LT(v, c.size);
                        // insert reports false for a voice already in the set, so no two groups of
                        // a cluster share a voice.
                        EXPECT_TRUE(seen.insert(v).second) << "repeated voice in row " << r;
                    }
                }
            }
        }
    }
}

TEST_F(VoicePatternsTest, MainRowsAreCrossingFreeAndFallbackRowsAreNot) {
    // Each main family is paired with the one tried after it. Both must have the same size, since
    // the loop looks up the same N in each.
    const std::pair<VoiceFamily, VoiceFamily> pairs[] = {{VoiceFamily::Main4, VoiceFamily::Alt4},
                                                         {VoiceFamily::Main8, VoiceFamily::Alt8}};
    for (auto [main, fallback] : pairs) {
        EXPECT_EQ(VoiceFallbackFamily(main), fallback);
        for (int n = 1; n <= VoiceFamilySize(main); ++n) {
            const VoicePatternTable& m = *VoicePatternLookup(main, n);
            const VoicePatternTable& f = *VoicePatternLookup(fallback, n);
            for (int r = 0; r < m.count; ++r) EXPECT_TRUE(CrossingFree(m, r, n)) << n << "/" << r;
            for (int r = 0; r < f.count; ++r) {
                // A row with one voice cannot cross, so this demands that the fallback tables for
                // N 1 stay empty.
                EXPECT_FALSE(CrossingFree(f, r, n)) << n << "/" << r;
                for (int q = 0; q < m.count; ++q) EXPECT_NE(Row(f, r, n), Row(m, q, n));
            }
        }
    }
}

TEST_F(VoicePatternsTest, EightVoiceRowsSplitBetweenStaffPartsInOrder) {
    // Lists, per N and row, how many voices lie in the upper part, that is, below 4. As main rows
    // run from top to bottom, the number is also the split point: {0, 2, 3, 1, 4} has 4, so only
    // the last group goes to the lower part.
    const std::vector<std::vector<int>> upperCounts = {
        {1, 0, 1, 0},       {2, 1, 1, 1, 1, 0}, {2, 2, 1, 1}, {2, 3, 1, 3, 1},
        {3, 2, 4, 1, 4, 1}, {3, 4, 2},          {4, 3},       {4}};
    for (int n = 1; n <= 8; ++n) {
        const VoicePatternTable& table = *VoicePatternLookup(VoiceFamily::Main8, n);
        // Stops on a wrong count, because the loop below uses r as an index into the expected
        // list.
        ASSERT_EQ(table.count, static_cast<int>(upperCounts[n - 1].size()));
        for (int r = 0; r < table.count; ++r) {
            int upper = 0;
            for (int i = 0; i < n; ++i) upper += table.rows[r][i] < 4;
            EXPECT_EQ(upper, upperCounts[n - 1][r]) << "N " << n << " row " << r;
        }
    }
}

TEST_F(VoicePatternsTest, PrefixTestComparesZerosBeyondTheRow) {
    // Row 0 holds 0, 1, 4 and then zeros. The padded list therefore matches over five cells, while
    // 0, 1, 4, 6, 5 fails at the fourth, where 6 meets 0. With length 2 the 4 is not compared, so
    // a shorter list matches as a prefix.
    const VoicePatternTable& three = *VoicePatternLookup(VoiceFamily::Main8, 3);
    const int32_t exact[] = {0, 1, 4};
    const int32_t padded[] = {0, 1, 4, 0, 0};
    const int32_t longer1[] = {0, 2, 1, 4, 5};
    const int32_t longer2[] = {0, 1, 4, 6, 5};
    const int32_t prefix[] = {0, 1};
    EXPECT_TRUE(VoiceRowMatches(three.rows[0], exact, 3));
    EXPECT_TRUE(VoiceRowMatches(three.rows[0], padded, 5));
    EXPECT_TRUE(VoiceRowMatches(three.rows[0], prefix, 2));
    EXPECT_FALSE(VoiceRowMatches(three.rows[0], longer1, 5));
    EXPECT_FALSE(VoiceRowMatches(three.rows[0], longer2, 5));
    EXPECT_FALSE(VoiceRowMatches(three.rows[1], exact, 3));
    EXPECT_FALSE(VoiceRowMatches(three.rows[0], padded, 9));
}

TEST_F(VoicePatternsTest, SecondInitialisationWritesTheSameTables) {
    // Must be a copy: a reference would follow the changes made below and the comparison would
    // prove nothing.
    const VoicePatternTable before = g_voicePatterns8Alt[6];
    g_voicePatterns8Alt[6].rows[3][2] = 7;
    g_voicePatterns8Alt[6].count = 1;
    // Has to rewrite the tables even though they are already filled; returning early on a second
    // call would keep the altered cell and count.
    InitVoicePatternTables();
    // Comparing the whole struct covers the unused rows and the count too, not just the cell
    // changed above.
    EXPECT_EQ(std::memcmp(&before, &g_voicePatterns8Alt[6], sizeof before), 0);
    EXPECT_EQ(g_voicePatterns8Alt[6].count, kVoicePatternRows);
}

}  // namespace
