// INTERIM: see menu_inputs_interim.h.
#include "score/view/menu_inputs_interim.h"

#include "score/model.h"

// Page numbers start at 1, so page 0 gives false.
bool CurrentPageHoldsScore() {
    return g_currentPage >= 1 && g_currentPage <= g_pageCount;
}
