#pragma once

// The strip along the bottom of a workspace window, rebuilt each frame from
// what others keep: on the left the workspace in front (its folders, branch,
// checks, a merged task) and the work that waits across all workspaces; on
// the right how close the agents are to their limits and the kinds of
// project found. Items whose subsystem is not part of the program yet come
// through `StatusItems` and are left out while it gives none.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QColor>

#include "agent/cli_sessions/codex_rate_limits.h"
#include "gui/element.h"
#include "runtime/app.h"
#include "runtime/hooks.h"
#include "workspace/chrome/agent_limits.h"
#include "workspace/screen/signals.h"
#include "workspace/screen/tools.h"

namespace gui {
class Window;
}

namespace workspace {

class Workspace;
class WorkspaceScreen;

// The items later parts of the program add: the network drive of the first
// folder, the listening ports, the device in use, newer agent programs.
// Each draws its own item or gives none; an empty function gives none.
struct StatusItems {
    using Item = std::function<std::optional<gui::Element>(const WorkspaceScreen&, gui::Window&, runtime::App&)>;
    using AppItem = std::function<std::optional<gui::Element>(gui::Window&, runtime::App&)>;
    Item network_drive;
    Item ports;
    AppItem device;
    AppItem agent_updates;
};
QM_HOOK(workspace, StatusItems);

// The device in use as its item shows it: the device's name (Pixel_7_Pro
// reads "Pixel 7 Pro") and an emulator's own icon; a click opens the menu
// that switches and connects devices and opens their log and tool.
struct StatusDevice {
    std::string name;
    bool emulator = false;
};
gui::Element device_item(const StatusDevice& device, gui::Window& window, runtime::App& app);
// The frame of an item that reacts to the pointer, for the later items to
// fill with their icon and text.
gui::Element clickable_item(std::string id, const runtime::App& app);

// The chats and agent programs that wait for the user and those at work,
// over the window's workspaces and the GitHub view's chats.
struct AttentionCounts {
    std::uint64_t needs_you = 0;
    std::uint64_t working = 0;
    friend bool operator==(const AttentionCounts&, const AttentionCounts&) = default;
};
AttentionCounts attention_counts(const Workspace& root, const runtime::App& app);

// ----- The texts of the items

// "No folders", the one folder's name, or "app + 2 more folders".
std::string folders_label(const std::vector<std::filesystem::path>& folders);
// Each folder with "~" for the home folder, one a line.
std::string folders_tooltip(const std::vector<std::filesystem::path>& folders,
                            const std::optional<std::filesystem::path>& home);
// The branch, else "({head})", else "no commits"; after "{folder} · " when
// the workspace has several folders.
std::string branch_label(const std::optional<std::string>& folder, const std::optional<std::string>& branch,
                         const std::optional<std::string>& head);

struct ChecksLook {
    enum class Mark : std::uint8_t { Failed, Running, Passed };
    Mark mark = Mark::Passed;
    std::string label;
    std::string tooltip;
};
ChecksLook checks_look(const head_watch::CheckSummary& checks);

// "{count} {word}", the singular word for exactly one.
std::string count_chip_text(std::uint64_t count, std::string_view singular, std::string_view plural);
gui::Element count_chip(QColor colour, std::uint64_t count, std::string_view singular, std::string_view plural);

// "83%" from the share used, else "reached" or "close".
std::string limit_value(const agent::RateWindow& window);
struct UsageHeadline {
    std::string label;
    agent::RateLevel level = agent::RateLevel::Normal;
    friend bool operator==(const UsageHeadline&, const UsageHeadline&) = default;
};
// The window nearest its limit among those not at level 0; a later one
// wins a tie.
std::optional<UsageHeadline> usage_headline(const LimitReports& reports);
std::string usage_tooltip(const LimitReports& reports);

std::string_view project_kind_name(ProjectKind kind);

// The bar for this frame; `counts` are the frame's `attention_counts`,
// which the rail shares, so that a frame counts the chats once.
gui::Element render_status_bar(const Workspace& root, const AttentionCounts& counts, gui::Window& window,
                               runtime::App& app);

}  // namespace workspace
