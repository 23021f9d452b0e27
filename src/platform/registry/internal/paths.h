#pragma once

#include <string>

namespace platform::registry {

// $XDG_CONFIG_HOME/melvanta/registry.txt, else ~/.config/melvanta/registry.txt
// ($HOME), else empty (the store then stays in memory).
std::string DefaultStorePath();

}  // namespace platform::registry
