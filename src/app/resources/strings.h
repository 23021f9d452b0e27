// The program's string table, served by id through LoadString.
#pragma once

// Registers the string table with the platform's resource loader.  Called by
// the program entry before the first text is loaded (and by tests, whose
// resource registry starts empty).
void RegisterStringTable();
// The file commands' and imports' texts (part of the table).
void RegisterFileCommandStrings();
