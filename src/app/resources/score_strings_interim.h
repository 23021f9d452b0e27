// INTERIM: the texts of Create Score, registered beside the program's string
// table until the shell's whole string table holds them.
#pragma once

void RegisterScoreStringsInterim();
