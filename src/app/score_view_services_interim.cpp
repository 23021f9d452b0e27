// INTERIM: see score_view_services_interim.h.
#include "app/score_view_services_interim.h"

HWND g_hwndRhythmErrorView;
