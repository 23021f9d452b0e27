// INTERIM: the project-document reader is not on this branch yet; this
// declares it as the model's project header does (src/model/project.h),
// which replaces this header and project_read_interim.cpp.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// Reads a project document into the track model; reports its own failures.
int32_t ReadProject(const WCHAR* path, BOOL backupExpected, BOOL keepWorkFiles, BOOL undoMode);
// The paths the stand-in was given, for tests of its callers.
extern int32_t g_readProjectCalls;
