/*
 * Builds metre trees from time signatures and checks how each bar is divided. A node maps a number
 * of parts to a list of child nodes; a list marked 0 is the regular division and one marked 1 the
 * alternative, such as triplets in a binary metre. The helpers read or walk that structure and
 * return references into it, so the tree must outlive them. The tests cover the shape of the
 * division, the finest level derived from it, and odd signatures that still have to end.
 */
#include "rhythm/metre_tree.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

std::vector<int32_t> Keys(const MetreTree& node) {
    std::vector<int32_t> keys;
    for (const auto& [key, list] : node.children) keys.push_back(key);
    return keys;
}

// at throws when the key is missing, so a division that was not built fails the test instead of
// yielding an empty list.
const MetreChildList& List(const MetreTree& node, int32_t key) {
    return node.children.at(key);
}

// The index counts from 0 and is not checked, so it must be below the number of parts: key 3
// allows 0 to 2.
const MetreTree& Child(const MetreTree& node, int32_t key, int index) {
    auto it = List(node, key).nodes.begin();
    std::advance(it, index);
    return *it;
}

void Walk(const MetreTree& node, const std::function<void(const MetreTree&)>& visit) {
    visit(node);
    for (const auto& [key, list] : node.children)
        for (const MetreTree& child : list.nodes) Walk(child, visit);
}

// Depth of the regular division: follow the regular list down.
int RegularDepth(const MetreTree& node) {
    // Only the first child is followed, which relies on siblings dividing alike. Alternative lists
    // are skipped, so 4/4 gives 3: halves, quarters, eighths.
    for (const auto& [key, list] : node.children)
        if (list.alternative == 0) return 1 + RegularDepth(list.nodes.front());
    return 0;
}

TEST(MetreTreeTest, FourFourHalvesBeatsAndTriplets) {
    MetreTree tree({4, 4});
    EXPECT_EQ(Keys(tree), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(List(tree, 2).alternative, 0);
    EXPECT_EQ(List(tree, 3).alternative, 1);
    const MetreTree& half = Child(tree, 2, 1);
    EXPECT_EQ(half.level, 1);
    EXPECT_EQ(half.parent, &tree);
    EXPECT_EQ(Keys(half), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(List(half, 3).alternative, 1);
    const MetreTree& quarter = Child(half, 2, 0);
    EXPECT_EQ(Keys(quarter), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(RegularDepth(tree), 3);
    // The finest level lies deeper than the nodes built: five halvings of a 4/4 bar give 32 cells,
    // one for each 32nd note.
    EXPECT_EQ(tree.finestLevel(), 5);
}

TEST(MetreTreeTest, AlternativeNodesNeverGetAnAlternativeOfTheirOwn) {
    for (int32_t numerator : {2, 3, 4, 6, 9, 12}) {
        MetreTree tree({numerator, 4});
        Walk(tree, [&](const MetreTree& node) {
            if (node.alternative == 0) return;
            EXPECT_LE(node.children.size(), 1u) << numerator;
            for (const auto& [key, list] : node.children) {
                // The mark on a list tells how it divides its own parent, while the mark on a node
                // is inherited. Below a triplet the list is therefore 0 again but its nodes stay
                // 1.
                EXPECT_EQ(list.alternative, 0) << numerator;
                for (const MetreTree& child : list.nodes) EXPECT_EQ(child.alternative, 1);
            }
        });
    }
    // The thirds of a 4/4 bar divide in two, twice, and stop there.
    MetreTree tree({4, 4});
    const MetreTree& third = Child(tree, 3, 0);
    EXPECT_EQ(Keys(third), (std::vector<int32_t>{2}));
    const MetreTree& sixth = Child(third, 2, 1);
    EXPECT_EQ(Keys(sixth), (std::vector<int32_t>{2}));
    EXPECT_EQ(sixth.level, 2);
    EXPECT_TRUE(Child(sixth, 2, 0).children.empty());
}

TEST(MetreTreeTest, ThreeFourBeatsWithDupletAlternative) {
    MetreTree tree({3, 4});
    EXPECT_EQ(Keys(tree), (std::vector<int32_t>{2, 3}));
    // In 3/4 the roles of the keys swap: the three beats are regular and the division in two is
    // the duplet. Within a beat two is regular again.
    EXPECT_EQ(List(tree, 2).alternative, 1);
    EXPECT_EQ(List(tree, 3).alternative, 0);
    const MetreTree& beat = Child(tree, 3, 2);
    EXPECT_EQ(List(beat, 2).alternative, 0);
    EXPECT_EQ(List(beat, 3).alternative, 1);
    EXPECT_EQ(Keys(Child(tree, 2, 0)), (std::vector<int32_t>{2}));
    EXPECT_EQ(tree.finestLevel(), 4);
}

TEST(MetreTreeTest, SixEightAndTwelveEight) {
    MetreTree six({6, 8});
    EXPECT_EQ(List(six, 2).alternative, 0);
    EXPECT_EQ(List(six, 3).alternative, 1);
    const MetreTree& dottedBeat = Child(six, 2, 0);
    EXPECT_EQ(List(dottedBeat, 3).alternative, 0);
    EXPECT_EQ(List(dottedBeat, 2).alternative, 1);
    EXPECT_EQ(six.finestLevel(), 4);

    MetreTree twelve({12, 8});
    EXPECT_EQ(RegularDepth(twelve), 3);
    EXPECT_EQ(twelve.finestLevel(), 5);
}

TEST(MetreTreeTest, RegularDepthByNumerator) {
    // The depth counts the regular steps: 9 divides by 3 and 3, giving 2, and 12 by 2, 2 and 3,
    // giving 3.
    const std::pair<int32_t, int> cases[] = {{2, 2}, {3, 2}, {4, 3}, {6, 2}, {9, 2}, {12, 3}};
    for (auto [numerator, depth] : cases) {
        MetreTree tree({numerator, 4});
        EXPECT_EQ(RegularDepth(tree), depth) << numerator;
    }
}

TEST(MetreTreeTest, FinestLevelOfEverySupportedSignature) {
    const int32_t numerators[] = {2, 3, 4, 6, 9, 12};
    const int32_t denominators[] = {2, 4, 8};
    // Rows follow the numerators and columns the denominators. Doubling the denominator halves the
    // bar, so it takes one level less to reach a 32nd note: 4/2, 4/4 and 4/8 give 6, 5 and 4.
    const int expected[6][3] = {{5, 4, 3}, {5, 4, 3}, {6, 5, 4}, {6, 5, 4}, {6, 5, 4}, {7, 6, 5}};
    for (int n = 0; n < 6; ++n)
        for (int d = 0; d < 3; ++d) {
            MetreTree tree({numerators[n], denominators[d]});
            EXPECT_EQ(tree.finestLevel(), expected[n][d])
                << numerators[n] << "/" << denominators[d];
        }
}

TEST(MetreTreeTest, FinestLevelIsCached) {
    MetreTree tree({4, 4});
    EXPECT_EQ(tree.finestLevel(), 5);
    tree.denominator = 2;  // would give 6 if computed again
    EXPECT_EQ(tree.finestLevel(), 5);
    EXPECT_EQ(tree.finest, 5);
}

TEST(MetreTreeTest, TripletSiblings) {
    MetreTree tree({4, 4});
    // The middle triplet note in the first half of the bar; sibling indexes count from 0.
    const MetreTree& middle = Child(Child(tree, 2, 0), 3, 1);
    EXPECT_EQ(middle.siblingCount, 3);
    EXPECT_EQ(middle.siblingIndex, 1);
    EXPECT_EQ(middle.alternative, 1);
    EXPECT_EQ(tree.siblingCount, 0);
    EXPECT_EQ(tree.parent, nullptr);
}

// Signatures without a metre of their own divide flatly into their beats and
// still resolve to a 32nd-note grid.
TEST(MetreTreeTest, UnsupportedSignaturesDivideIntoBeatsAndTerminate) {
    struct Case {
        TimeSigPair signature;
        int32_t beats;
        int32_t finest;
    };
    // The beats take one level and halvings do the rest: 5/4 holds 40 32nds, which is 5 times 2
    // times 2 times 2, so level 4.
    const Case cases[] = {{{5, 4}, 5, 4}, {{7, 8}, 7, 3}, {{3, 16}, 3, 2}};
    for (const Case& c : cases) {
        MetreTree tree(c.signature);
        ASSERT_TRUE(tree.children.count(c.beats)) << c.signature.numerator;
        EXPECT_EQ(List(tree, c.beats).alternative, 0);
        EXPECT_EQ(RegularDepth(tree), 2);
        EXPECT_EQ(tree.finestLevel(), c.finest)
            << c.signature.numerator << "/" << c.signature.denominator;
    }
}

TEST(MetreTreeTest, DamagedSignaturesTerminate) {
    const TimeSigPair cases[] = {{0, 0}, {1, 1}, {0, 4}, {4, 0}, {-3, 4}, {255, 4}, {3, 64}};
    for (TimeSigPair signature : cases) {
        MetreTree tree(signature);
        const int32_t finest = tree.finestLevel();
        // Only a range is required here; the point is that building the tree and searching it come
        // to an end.
        EXPECT_GE(finest, -1);
        EXPECT_LE(finest, 70);
    }
}

}  // namespace
