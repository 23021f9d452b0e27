// INTERIM: sending the score to the notation and tablature programs; notes
// the call (app/interim_calls.h) until the send-to issue builds it.
#pragma once

void SendScoreToDerevuva();
void SendScoreToTessaly();
