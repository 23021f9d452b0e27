#include "scorebuild/carried/carried_items.h"

// INTERIM: the carried marks and texts of re-scoring (slurs, marks above and
// below the staff, texts, lyrics, fingering, chord symbols, hairpins) are not
// placed yet: nothing is carried and no room is needed.
double PlaceCarriedItems(PageSymbols*, const NotationPart*, Attachment*, int16_t*, PageLayoutState*,
                         int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                         int32_t, int32_t, int32_t, double, double, double) {
    return 0.0;
}
