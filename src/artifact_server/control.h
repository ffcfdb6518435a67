#pragma once

// The control methods through which agents read the guide, list, publish and
// read artifacts; the MCP server's artifact tools forward to them.

#include <cstdint>
#include <string>

#include "runtime/app.h"

namespace artifacts {

void register_methods(runtime::App& app);

std::string guide_text();
std::string size_label(std::uint64_t bytes);

}  // namespace artifacts
