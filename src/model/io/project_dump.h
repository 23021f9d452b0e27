// Text dump of the model as a project read leaves it (trailer state, tracks,
// notes), one line per field, for golden comparisons (tools/projectdump and
// the tests).
#pragma once

#include <string>

std::string DumpProjectModel();
