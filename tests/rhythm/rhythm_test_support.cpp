#include "rhythm_test_support.h"

#include <algorithm>

#include "rhythm/metre_tree.h"

namespace rhythm_test {

NotationContext& ContextForBar(TimeSigPair signature) {
    NotationContext::release();
    NotationContext& context = NotationContext::get();
    context.SetTimeSignature(signature.numerator, signature.denominator);
    MetreTree tree(signature);
    const int32_t finest = tree.finestLevel();
    if (finest > context.depth) {
        context.depth = finest;
        context.setUp(signature.numerator, signature.denominator);
    }
    context.needsSetUp = 0;
    return context;
}

}  // namespace rhythm_test
