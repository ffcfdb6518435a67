#pragma once

// A compact row of rounded tabs for switching among a few views of a panel.
// The selected tab is a filled pill. When the row is too narrow for every
// label, tabs with an icon show only the icon (the selected one keeps its
// label); when even that does not fit, the row scrolls sideways.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "gui/window.h"
#include "runtime/app.h"

namespace ui {

using TabCloseHandler = std::function<void(gui::Window&, runtime::App&)>;

struct PillTab {
    // Shown only while the row is compact.
    std::optional<QString> icon{};
    // Element ids: "pill-tab-" + key, and key + "-close" for the close button.
    std::string key{};
    std::string label{};
    // The accessible name; the tooltip of an icon-only tab.
    std::string name{};
    gui::ClickHandler on_click{};
    // Makes the tab closable.
    std::optional<TabCloseHandler> on_close{};
    bool selected = false;
};

// The row's width as last laid out, in whole pixels; absent before the first layout.
struct MeasuredWidth {
    std::optional<float> width;
};

struct PillTabs {
    std::string id{};
    std::vector<PillTab> tabs{};

    gui::Element render(gui::Window& window, runtime::App& app) const;
};

// The labels' natural width at a 16-pixel rem.
float pill_tabs_estimate(const std::vector<PillTab>& tabs);
// Whether a row of that estimate is compact at a measured width.
bool pill_tabs_compact(float estimate, std::optional<float> measured, float rem_size);

}  // namespace ui
