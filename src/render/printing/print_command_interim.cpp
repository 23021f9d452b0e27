// INTERIM: see print_command_interim.h.
#include "render/printing/print_command_interim.h"

#include "app/interim_calls.h"

// Only notes the call; no dialog opens and nothing prints.
void PrintScore() {
    NoteInterimCall("PrintScore");
}
