// Test control of the harmonic template.
#pragma once

namespace engine::testing {
// True: the smoothness cap runs without vector lanes even where the
// processor has them.
void UsePlainTemplateLanes(bool plain);
}  // namespace engine::testing
