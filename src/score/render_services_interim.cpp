// INTERIM owner of the page flag nothing sets yet but the tests and the
// painter (render_services.h).
#include "score/render_services.h"

uint8_t g_pageNotEditable = 0;
