#include "rhythm/metre_tree.h"

MetreTree::MetreTree(TimeSigPair signature)
    : numerator(signature.numerator), denominator(signature.denominator) {
    if (MetreSplitsOf(signature).halved) {
        split(2);
        for (auto& [count, list] : children)
            for (MetreTree& child : list.nodes) child.applyMetre(signature);
    } else {
        applyMetre(signature);
    }
}

MetreTree::MetreTree(MetreTree* parentNode, int32_t alternativeValue, int32_t count, int32_t index)
    : level(parentNode->level + 1),
      gridLimit(parentNode->gridLimit),
      numerator(parentNode->numerator),
      denominator(parentNode->denominator),
      alternative(alternativeValue),
      parent(parentNode),
      siblingCount(count),
      siblingIndex(index) {}

void MetreTree::applyMetre(TimeSigPair signature) {
    const MetreSplits splits = MetreSplitsOf(signature);
    if (splits.first == 0) return;
    split(splits.first);
    if (splits.second == 0) return;
    for (auto& [count, list] : children)
        for (MetreTree& child : list.nodes) child.split(splits.second);
}

void MetreTree::split(int32_t n) {
    if (n <= 0) return;
    MetreChildList& regular = children[n];
    regular.alternative = 0;
    for (int32_t i = 0; i < n; ++i) regular.nodes.emplace_back(this, alternative, n, i);
    if (alternative != 0) return;
    const int32_t m = n == 2 ? 3 : 2;
    MetreChildList& other = children[m];
    other.alternative = 1;
    for (int32_t i = 0; i < m; ++i) other.nodes.emplace_back(this, 1, m, i);
}

int32_t MetreTree::finestLevel() {
    if (finest != 0) return finest;
    const TimeSigPair signature{numerator, denominator};
    const MetreSplits splits = MetreSplitsOf(signature);
    const float b = static_cast<float>(splits.first);
    const float c = static_cast<float>(splits.second);
    // A denominator of 0 would give a bar of no length: count it as 1.
    const float den = static_cast<float>(denominator > 0 ? denominator : 1);
    // A signature without a metre of its own is measured by the beats it was
    // divided into (its numerator, clamped).
    const float num =
        static_cast<float>(IsRegularMetreNumerator(numerator) ? numerator : splits.first);
    int32_t n = 0;
    float v = den / num;
    if (splits.halved) {
        n = 1;
        v = 2.0f * v;
    }
    const float limit = static_cast<float>(gridLimit);
    int32_t result;
    if (v > limit) {
        result = n - 1;
    } else if (b * v > limit) {
        result = n;
    } else if (c * b * v > limit) {
        result = n + 1;
    } else {
        int32_t k = 0;
        float value = c * b * v;
        // Bounded: value is at least the beat's note value, which doubles
        // past the limit within a few dozen steps.
        while (k < 64 && value * 2.0f <= limit) {
            value *= 2.0f;
            ++k;
        }
        result = n + 2 + k;
    }
    finest = result;
    return result;
}
