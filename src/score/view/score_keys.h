// The score view's key handler: key codes of the score window's keys and
// commands.  User-interface thread only.
#pragma once

#include <cstdint>

// Runs the command of key code `key` on the selection; nonzero when it was
// handled.  INTERIM: only codes 396 and 397 (select the neighbouring object)
// are answered, and they empty the selection (score_keys_interim.cpp).
uint8_t ScoreKeyCommand(int32_t key);
