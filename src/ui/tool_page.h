#pragma once

// A page of the workspace screen's result pane, as the screen holds it. The
// tools' components implement it, those below the screen as well as those
// above it, so the screen can hold a page without knowing its tool.

#include <cstdint>
#include <optional>
#include <string>

namespace gui {
class AnyView;
}

namespace runtime {
class App;
}

namespace ui {

// Where a page of the result pane stands: on screen, loaded but not on
// screen (the changes page of the active folder while another tool is in
// front), or in the background.
enum class PageVisibility : std::uint8_t { OnScreen = 0, Loaded = 1, Background = 2 };

class ToolPage {
public:
    virtual ~ToolPage() = default;
    // What the page does with it is its own: a browser pauses, a device
    // stream stops, a changes page stops reading diffs.
    virtual void set_visibility(PageVisibility visibility, runtime::App& app) = 0;
    // The view the screen draws for the page.
    virtual gui::AnyView view() const = 0;
    // What the page's log holds that an agent wants to see when something
    // failed, as one text; none from a page without a log, or with nothing
    // to report.
    virtual std::optional<std::string> failure_log(runtime::App&) const { return std::nullopt; }
};

}  // namespace ui
