/*
 * Connects the device log's panel to a workspace screen. A registry held as an app global finds
 * the log by project and window, so pages of one screen share one panel and one set of
 * subscriptions. Events of the panel are translated into workspace events and handed to the sink
 * of the page context that first made the log. The registry holds weak pointers, so the pages own
 * the log and it goes with the last of them.
 */
#include "device_log_views/log_page.h"

#include "devices/logcat_selection.h"
#include "gui/view.h"
#include "workspace/app/settings_values.h"
#include "workspace/app_state.h"
#include "workspace/screen/tool_events.h"

namespace device_log_views {

namespace log_event = workspace::device_log_event;

LogcatPage::LogcatPage(std::shared_ptr<WorkspaceLog> log) : m_log(std::move(log)) {}

void LogcatPage::set_visibility(workspace::PageVisibility visibility, runtime::App& app) {
    // Being hidden again does not stop the panel; the log goes on being read once it was shown.
    if (visibility != workspace::PageVisibility::OnScreen) return;
    m_log->panel.update(app, [](LogcatPanel& p, LogcatPanel::Cx& cx) { p.activate(cx); });
}

gui::AnyView LogcatPage::view() const { return gui::AnyView(m_log->panel); }

// The error lines, of the user's own app when the log is narrowed to it.
std::optional<std::string> LogcatPage::failure_log(runtime::App& app) const {
    return m_log->panel.read(app).view().read(app).error_context(app);
}

namespace {

// Project and window together are the key. Both pointers are weak, so an entry never keeps a
// closed window or an unused log alive.
struct KeptLog {
    std::int64_t project_id = 0;
    std::weak_ptr<gui::Window*> window;
    std::weak_ptr<WorkspaceLog> log;
};
// The logs of the open workspace screens; an entry whose pages are gone
// has expired.
struct WorkspaceLogs {
    std::vector<KeptLog> kept;
};

std::shared_ptr<WorkspaceLog> make_workspace_log(const workspace::PageContext& context, gui::Window& window,
                                                 runtime::App& app) {
    auto panel = LogcatPanel::create(app);
    // Wrapping is on unless the user turned it off; without the settings store nothing was.
    const bool wrap_off = app.has_global<workspace::AppState>() && workspace::saved_logcat_wrap(app);
    // Calls `set_wrap`, which emits nothing, so restoring the saved setting is not reported back
    // as a change by the user.
    panel.read(app).view().update(app, [&](LogcatView& v, LogcatView::Cx& cx) { v.set_wrap(!wrap_off, cx); });
    panel.update(app,
                 [&](LogcatPanel& p, LogcatPanel::Cx& cx) { p.scan_project_apps(context.project.user_folders(), cx); });

    auto sink = context.event;
    // The window may close while the log still raises events, so it is held weakly and looked up
    // for each event; without a window or a sink the event is dropped.
    auto shown_in = window.weak_handle();
    auto raise = [sink, shown_in](workspace::DeviceLogEvent event, runtime::App& app) {
        auto alive = shown_in.lock();
        if (!sink || !alive || !*alive) return;
        sink(workspace::ToolEvent{std::move(event)}, **alive, app);
    };
    auto events = app.subscribe<LogcatPanelEvent>(panel, [raise](const LogcatPanelEvent& event, runtime::App& app) {
        std::visit(
            [&]<class E>(const E& e) {
                if constexpr (std::is_same_v<E, view_event::OpenSource>) {
                    // The line number is capped before the cast: 4294967295 becomes 2147483647
                    // instead of a negative number.
                    raise(log_event::OpenStackFrame{.file_name = e.file,
                                                    .class_name = e.qualifier,
                                                    .line = static_cast<std::int32_t>(
                                                        std::min<std::uint32_t>(e.line, INT32_MAX))},
                          app);
                } else if constexpr (std::is_same_v<E, view_event::WrapChanged>) {
                    raise(log_event::WrapChanged{.wrapped = e.wrap}, app);
                } else {
                    // The remaining alternative is a crash. An unnamed process gives an empty
                    // string in the crash itself, while `app_name` keeps the difference between no
                    // name and an empty one.
                    raise(
                        log_event::AppCrashed{.crash = {.process = e.process.value_or(std::string()), .lines = e.lines},
                                              .app_name = e.process},
                        app);
                }
            },
            event);
    });
    auto sends = app.subscribe<SendToChat>(panel, [raise](const SendToChat& send, runtime::App& app) {
        raise(log_event::SendToChat{.label = send.label, .text = send.text}, app);
    });
    return std::make_shared<WorkspaceLog>(
        WorkspaceLog{.panel = std::move(panel), .events = std::move(events), .sends = std::move(sends)});
}

}  // namespace

std::shared_ptr<WorkspaceLog> workspace_log(const workspace::PageContext& context, gui::Window& window,
                                            runtime::App& app) {
    if (!app.has_global<WorkspaceLogs>()) app.set_global(WorkspaceLogs{});
    const auto here = window.weak_handle().lock();
    std::shared_ptr<WorkspaceLog> found;
    app.update_global<WorkspaceLogs>([&](WorkspaceLogs& logs) {
        // Swept before the search, so the entries compared below still have both a window and a
        // log, and the list does not grow with closed screens.
        std::erase_if(logs.kept, [](const KeptLog& k) { return k.log.expired() || k.window.expired(); });
        for (const KeptLog& k : logs.kept)
            if (k.project_id == context.project.id && k.window.lock() == here) found = k.log.lock();
    });
    if (found) return found;
    // Made between the two updates, so the registry is not being updated while the panel is
    // created and its scan begins.
    auto log = make_workspace_log(context, window, app);
    app.update_global<WorkspaceLogs>([&](WorkspaceLogs& logs) {
        // Stored as a weak pointer: the pointer returned to the caller is what keeps the new log
        // alive.
        logs.kept.push_back({.project_id = context.project.id, .window = window.weak_handle(), .log = log});
    });
    return log;
}

std::shared_ptr<workspace::ToolPage> make_logcat_page(const workspace::PageContext& context, gui::Window& window,
                                                      runtime::App& app) {
    return std::make_shared<LogcatPage>(workspace_log(context, window, app));
}

gui::Element log_drawer(const runtime::Entity<LogcatPanel>& panel, runtime::App& app) {
    return gui::div().id("logcat-drawer").flex_col().size_full().child(gui::view(panel.read(app).view()));
}

}  // namespace device_log_views
