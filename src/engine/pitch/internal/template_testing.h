// Test control of the harmonic template and the shared multiples.
#pragma once

namespace engine::testing {
// True: the smoothness cap runs without vector lanes even where the
// processor has them.
void UsePlainTemplateLanes(bool plain);
// True: the shared multiples' claims run without vector lanes.
void UsePlainSharedMultiples(bool plain);
// False: the shared multiples resolve every entry afresh instead of giving
// back what the thread's previous scoring resolved from the same inputs.
void KeepResolvedHypotheses(bool keep);
// True: the scoring makes every entry's detuned shares before the shared
// multiples rather than leaving them to the entries resolved.
void MakeDetunedSharesFirst(bool first);
// True: the near-duplicate pruning tests its pairs one by one even where the
// processor has vector lanes.
void UsePlainPruning(bool plain);
// False: the missing even harmonics are measured afresh in every scoring
// instead of taken from an earlier scoring of the same frame's search.
void KeepFrameMeasurements(bool keep);
}  // namespace engine::testing
