// INTERIM: see playback_start.h.
#include "devices/playback_start.h"

PlaybackStartPointRecord PlaybackStartPoint = {0, 0};
