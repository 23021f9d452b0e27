// INTERIM: the score view's key handler is not built.  The neighbour
// selection that the editing engine asks for after a delete empties the
// selection instead.
#include "score/view/score_keys.h"
#include "score/view/selection.h"

uint8_t ScoreKeyCommand(int32_t key) {
    if (key != 396 && key != 397) return 0;
    ClearSelection();
    return 1;
}
