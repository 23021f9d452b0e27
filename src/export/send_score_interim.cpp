// INTERIM: see send_score_interim.h.
#include "export/send_score_interim.h"

#include "app/interim_calls.h"

// The string repeats the function's name, so each target is noted separately.
void SendScoreToDerevuva() {
    NoteInterimCall("SendScoreToDerevuva");
}
void SendScoreToTessaly() {
    NoteInterimCall("SendScoreToTessaly");
}
