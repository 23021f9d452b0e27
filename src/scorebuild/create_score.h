// State of the Create Score command that other score parts read.
#pragma once

#include <cstdint>

// Set only while Create Score builds the score (no property of a stored
// score).  Staff geometry divides staves evenly while it is set.
// User-interface thread.  Defined with the other construction globals
// (build_globals.cpp).
// INTERIM: Create Score is not built yet; nothing sets this flag.
extern uint8_t g_scoreFromTracks;
