// INTERIM: the score's Print command (print dialog and pages); notes its
// call (app/interim_calls.h) until the printing issue builds it.
#pragma once

void PrintScore();
