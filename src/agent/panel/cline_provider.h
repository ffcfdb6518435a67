#pragma once

#include <optional>
#include <string>

#include "agent/connection/launch.h"
#include "store/handle.h"

namespace agent {

// The provider Cline would be started with in these surroundings: the
// CLINE_PROVIDER of its start environment.
std::optional<std::string> effective_cline_provider(const store::StoreHandle& store,
                                                    const LaunchEnvironment& surroundings);

}  // namespace agent
