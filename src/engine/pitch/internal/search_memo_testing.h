// Test control of the candidate search's memos.
#pragma once

namespace engine::testing {
// True: the search runs without its memos (variants, variants turned away,
// fits of assignments), as every search step computes them afresh.
void UsePlainHypothesisSearch(bool plain);
}  // namespace engine::testing
