// INTERIM: see keypad_table.h.
#include "app/keypad_table.h"

// Starting values for the first 18 positions; the other 26 are zero-initialised, which means
// kToolNone with value 0.
KeypadToolEntry g_keypadKeyTable[kKeypadKeys] = {
    {kToolNone, 0},       {kToolNone, 0},       {kToolNone, 0},
    {kToolNone, 0},       {kToolNone, 0},       {kToolDuration, 7},
    {kToolDuration, 6},   {kToolDuration, 5},   {kToolDuration, 4},
    {kToolDuration, 3},   {kToolNone, 0},       {kToolDots, 1},
    {kToolRest, 0},       {kToolTie, 0},        {kToolAccidental, 2},
    {kToolAccidental, 3}, {kToolAccidental, 1}, {kToolArticulationGroup, 5},
};
