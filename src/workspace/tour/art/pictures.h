#pragma once

// The nine tour pictures. Each is a pure function of its inputs and the
// phase t (0 to 1) and appends its scene to the container it is given.

#include <optional>
#include <string>
#include <vector>

#include "agent/connection/supported_agents.h"
#include "workspace/tour/art/kit.h"

namespace workspace::tour::art {

using InstalledAgents = std::optional<std::vector<const agent::SupportedAgent*>>;
gui::Element agents(gui::Element container, const ArtPalette& palette, const InstalledAgents& installed,
                    const std::string& mono_family, float t);
gui::Element places(gui::Element container, const ArtPalette& palette, float t);
gui::Element preview(gui::Element container, const ArtPalette& palette, float t);
gui::Element tests(gui::Element container, const ArtPalette& palette, float t);
gui::Element review(gui::Element container, const ArtPalette& palette, float t);
gui::Element artifacts(gui::Element container, const ArtPalette& palette, float t);
gui::Element whiteboard(gui::Element container, const ArtPalette& palette, float t);
gui::Element studio(gui::Element container, const ArtPalette& palette, float t);
gui::Element everyday(gui::Element container, const ArtPalette& palette, float t);

}  // namespace workspace::tour::art
