// Sending the score to an outside notation program: the score is written as
// "Transfer.opt" in the shared folder and the program, started when needed,
// is asked over DDE to open it.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// User-interface thread.  Nothing without pages; otherwise the transfer file
// is written and a conversation thread started, which reports its own
// failures in message boxes.
void SendScoreToDerevuva();
void SendScoreToTessaly();

// The score-file version to write for target 1 (Derevuva) or 2 (Tessaly).
uint8_t TransferFileVersion(int target);

// The conversation threads (C run-time thread starts, no argument) and the
// callback both give the DDE client, which answers every transaction with 0.
void SendToDerevuvaThread(void*);
void SendToTessalyThread(void*);
HDDEDATA CALLBACK DdeClientCallback(UINT type, UINT format, HCONV conversation, HSZ string1,
                                    HSZ string2, HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2);

// `[open("<path>")]` into out (capacity characters), every double quote of
// the path doubled so that it cannot end the argument.  False, out empty,
// when the command does not fit.
bool FormatOpenCommand(const WCHAR* path, WCHAR* out, int capacity);
