// The page flags the painter reads (render_services.h).
#include "score/render_services.h"

uint8_t g_pageNotEditable = 0;
