// INTERIM: the score renderer's texts, registered beside the other interim
// tables until the shell's whole string table exists.
#pragma once

void RegisterRenderStringsInterim();
