#pragma once

// The nine cards of the welcome tour in tour order: their texts, the picture
// each one animates, and the wrapper that turns the active theme into the
// picture's palette on every draw.

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "agent/connection/supported_agents.h"
#include "gui/element.h"
#include "runtime/app.h"
#include "workspace/tour/art/kit.h"

namespace gui {
class Window;
}

namespace workspace::tour {

// What a picture is drawn from; taken once per draw of the tour, so that a
// frame reads neither the theme nor the detection.
struct ArtInputs {
    art::ArtPalette palette;
    // The installed agents; none while the detection has not reported.
    std::optional<std::vector<const agent::SupportedAgent*>> agents;
    std::string mono_family;
};

// Draws the card's picture for the phase into the container.
using Picture = gui::Element (*)(gui::Element container, const ArtInputs& inputs, float t);

struct TourCard {
    std::string_view id;
    std::string_view kicker;
    std::string_view title;
    std::array<std::string_view, 3> bullets;
    Picture picture;
    // One loop of the picture.
    int period_seconds;
    // Shown only to someone who went through an earlier tour.
    bool returning_only;
};

extern const std::array<TourCard, 9> CARDS;

// The phase a still picture is drawn at.
inline constexpr float still_phase = 0.95f;
inline constexpr int art_max_fps = 30;

ArtInputs art_inputs(const gui::Window& window, runtime::App& app);
// The card's picture inside its repeating animation ("tour-" and the id),
// for the tour's illustration area.
gui::Element illustration(const TourCard& card, gui::Window& window, runtime::App& app);
// The same picture at a phase of the caller's, for tests and benchmarks.
gui::Element picture_at(const TourCard& card, const ArtInputs& inputs, float t);

}  // namespace workspace::tour
