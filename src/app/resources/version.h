// The version resource of the program's executable, served through
// GetFileVersionInfo of the program's own path.
#pragma once

// Registers it with the platform's resource loader (start-up, and tests).
void RegisterProgramVersion();
