// INTERIM: the score export's texts, registered beside the desktop library's
// interim table until the shell's whole string table exists.
#pragma once

void RegisterExportStringsInterim();
