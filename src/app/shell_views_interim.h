// INTERIM: the score, page and handwriting windows are plain MDI children
// with one inner child until the score-windows issue builds them.
#pragma once

#include "app/globals.h"
