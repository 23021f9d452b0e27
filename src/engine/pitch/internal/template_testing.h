// Test control of the harmonic template and the shared multiples.
#pragma once

namespace engine::testing {
// True: the smoothness cap runs without vector lanes even where the
// processor has them.
void UsePlainTemplateLanes(bool plain);
// True: the shared multiples' claims run without vector lanes.
void UsePlainSharedMultiples(bool plain);
}  // namespace engine::testing
