// INTERIM: Create Score is not built yet; its build flag stays clear.
#include "scorebuild/create_score.h"

uint8_t g_scoreFromTracks;
