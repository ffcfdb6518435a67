#pragma once

// The small button beside a text, code or data that copies it and confirms
// in place: a check mark (and "Copied" for a labelled one) for 1.5 s. The
// text is asked for only at the click.

#include <functional>
#include <optional>
#include <string>

#include "gui/window.h"
#include "kit/size.h"
#include "runtime/app.h"

namespace ui {

struct CopyButton {
    kit::Size size = kit::Size::small();
    // The button's element id and the key of its copied flag.
    std::string id{};
    std::optional<std::string> label{};
    // Wrapped as tooltips are; it does not change after a copy.
    std::optional<std::string> tooltip{};
    std::function<std::string(gui::Window&, runtime::App&)> value{};
    bool primary = false;
    bool disabled = false;

    gui::Element render(gui::Window& window, runtime::App& app) const;
};

}  // namespace ui
