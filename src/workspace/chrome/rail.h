#pragma once

// The column of views down the left of a workspace window: the workspaces
// (through the switcher), the Chats workspace, the Bridge, Reviews and
// Artifacts, with the utilities and the settings at its foot. It keeps
// nothing; each frame it reads the root view, and its badges tell what waits
// in the views that are not in front.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QColor>
#include <QString>

#include "gui/element.h"
#include "runtime/app.h"
#include "runtime/hooks.h"

namespace gui {
class Window;
}

namespace workspace {

class Workspace;
struct ActivitySummary;

// Whether an artifact is served to the local network, from the artifacts'
// subsystem; while it gives no answer the Artifacts item has no dot.
struct RailSources {
    std::function<bool(const runtime::App&)> artifacts_open_to_network;
};
QM_HOOK(workspace, RailSources);

// The one rule of a workspace's dot, for the rail and the switcher's
// entries: waiting, else failed, else finished, else working; none when
// nothing goes on.
std::optional<QColor> activity_colour(const ActivitySummary& activity, const runtime::App& app);
// The marks of the test runs in `ActivitySummary::tests_flag`.
inline constexpr std::uint8_t tests_failed_bit = 1;
inline constexpr std::uint8_t tests_finished_bit = 2;

struct RailItem {
    QString icon;
    // A fixed text, shown in the tooltip's brackets.
    std::optional<std::string> key;
    std::string id;
    std::string label;
    std::optional<std::string> tooltip;
    std::optional<gui::Element> badge;
    bool active = false;
};

// "{text} ({key})", the label standing for a missing text.
std::string rail_tooltip(const RailItem& item);
// "7", "99+" from 100 on.
std::string rail_count_text(std::uint64_t count);
gui::Element rail_count_badge(std::uint64_t count, std::optional<QColor> colour, const runtime::App& app);
gui::Element rail_dot(QColor colour);
// One item without its click, which the caller adds.
gui::Element rail_item(RailItem item, bool names, const runtime::App& app);

// The rail "view-rail" for this frame; `self` is the root view's handle that
// the clicks reach, `needs_you` the frame's count of what waits for the user
// (`attention_counts`), shared with the status bar.
gui::Element render_rail(const Workspace& root, const runtime::WeakEntity<Workspace>& self, std::uint64_t needs_you,
                         gui::Window& window, runtime::App& app);

}  // namespace workspace
