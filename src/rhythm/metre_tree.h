// How one bar of a time signature divides into metrical levels: the regular
// division level by level, and at every node of it an alternative division
// (three parts where the regular one has two, two where it has three) where
// triplets and duplets belong.  Only the numerator shapes the tree; the
// denominator enters the note values and so the finest level.
//
// A tree is built complete by its constructor and owned by value by whoever
// made it (the rhythm pass keeps one for the pass).  Nodes hold pointers to
// their parents, so trees are neither copied nor moved.
#pragma once

#include <cstdint>
#include <list>
#include <map>

#include "rhythm/rhythm_basics.h"

struct MetreTree;

// One division of a node: its parts in order.
struct MetreChildList {
    std::list<MetreTree> nodes;
    int32_t alternative = 0;  // 0 regular division, 1 alternative division
};

struct MetreTree {
    // The root for the signature and the whole tree below it.
    explicit MetreTree(TimeSigPair signature);
    MetreTree(const MetreTree&) = delete;
    MetreTree& operator=(const MetreTree&) = delete;

    // Divides this node by the first split of the numerator and each
    // resulting child by the second split.
    void applyMetre(TimeSigPair signature);
    // Adds the regular division into n parts and, unless this node lies in
    // an alternative division, the alternative division.
    void split(int32_t n);
    // The deepest level whose note value is not finer than gridLimit (a 32nd
    // note); computed once and cached.  Defined for every signature: one that
    // has no metre of its own divides flatly into its beats (MetreSplitsOf).
    int32_t finestLevel();

    int32_t level = 0;
    int32_t finest = 0;  // cache of finestLevel; 0 = not computed
    int32_t gridLimit = 32;
    int32_t numerator = 0;
    int32_t denominator = 0;
    int32_t alternative = 0;
    std::map<int32_t, MetreChildList> children;  // part count -> division
    MetreTree* parent = nullptr;
    int32_t siblingCount = 0;
    int32_t siblingIndex = 0;

    // A child node; used by split.
    MetreTree(MetreTree* parentNode, int32_t alternativeValue, int32_t count, int32_t index);
};
