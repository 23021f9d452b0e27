#include "devices/late_note_total_interim.h"

std::atomic<float> g_lateNoteDelayTotal{0.0f};
