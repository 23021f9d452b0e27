// INTERIM: the page layout's texts, registered beside the other interim
// tables until the shell's whole string table exists.
#pragma once

void RegisterPageLayoutStringsInterim();
