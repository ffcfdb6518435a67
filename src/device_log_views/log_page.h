#pragma once

// The Logcat tool's page: the workspace's log panel, activated when it is
// first on screen, its events passed to the screen as device-log events.

#include <memory>

#include "device_log_views/log_panel.h"
#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "workspace/screen/tool_pages.h"

namespace device_log_views {

// A workspace screen's one device log, shared by the Logcat tool and the
// devices pane's drawer: one reader, and its events raised once.
struct WorkspaceLog {
    runtime::Entity<LogcatPanel> panel;
    runtime::Subscription events;
    runtime::Subscription sends;
};

// The log of the workspace shown in the window, made on first need and
// kept while a page holds it.
std::shared_ptr<WorkspaceLog> workspace_log(const workspace::PageContext& context, gui::Window& window,
                                            runtime::App& app);

class LogcatPage final : public workspace::ToolPage {
public:
    explicit LogcatPage(std::shared_ptr<WorkspaceLog> log);
    void set_visibility(workspace::PageVisibility visibility, runtime::App& app) override;
    gui::AnyView view() const override;
    // The last lines shown, as the log's "Send to chat" sends them with no selection.
    std::optional<std::string> failure_log(runtime::App& app) const override;
    const runtime::Entity<LogcatPanel>& panel() const { return m_log->panel; }

private:
    std::shared_ptr<WorkspaceLog> m_log;
};

// The maker the program installs for the Logcat tool.
std::shared_ptr<workspace::ToolPage> make_logcat_page(const workspace::PageContext& context, gui::Window& window,
                                                      runtime::App& app);

// The panel's log view alone, for a drawer that shows the log of the
// panel's device without its device bar; opening the drawer is the host's
// cue to activate the panel.
gui::Element log_drawer(const runtime::Entity<LogcatPanel>& panel, runtime::App& app);

}  // namespace device_log_views
