// INTERIM: see instrument_names_interim.h.
#include "app/instrument_names_interim.h"

InstrumentNameText g_instrumentNameTexts[kInstrumentNameLanguages];
