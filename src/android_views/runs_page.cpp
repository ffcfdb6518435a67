/*
 * Draws the Android run bar and ties it to the workspace as a tool page, status bar items and
 * events. `make_runs_page` builds the bar first, then the panel that shows it, then a watch on the
 * panel's ports. The bar searches for a project in a task; when one turns up, `project_found`
 * creates the run and subscribes to its events, which travel through callbacks to the workspace's
 * event sink. Each draw reads the run's state and the device manager anew, and clicks reach the
 * run through a weak handle.
 */
#include "android_views/runs_page.h"

#include <chrono>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include "android/project.h"
#include "android_views/run_menus.h"
#include "android_views/runs_panel.h"
#include "base/utf8.h"
#include "devices/manager.h"
#include "kit/button.h"
#include "kit/label.h"
#include "kit/menu.h"
#include "kit/theme.h"
#include "platform/path_looks.h"
#include "remote/drive_looks.h"
#include "remote/drives.h"
#include "remote/look_handing_over.h"
#include "ui/copy_button.h"
#include "ui/links.h"
#include "ui/loader.h"
#include "ui/tip.h"
#include "workspace/app/notices.h"
#include "workspace/app_state.h"
#include "workspace/chrome/status_bar.h"
#include "workspace/root/actions.h"
#include "workspace/screen/screen_events.h"
#include "workspace/screen/tool_events.h"
#include "workspace/screen/workspace_screen.h"

namespace android_views {

namespace fs = std::filesystem;
using android_run::AndroidRun;
namespace state = android_run::state;

namespace {

// Rounds to the nearest second, halves upward for the positive times shown here: 1.4 s gives 1 and
// 1.5 s gives 2.
long whole_seconds(std::chrono::steady_clock::duration elapsed) {
    return std::lround(std::chrono::duration<double>(elapsed).count());
}

// An empty path means there is no log to look for, and is ruled out before the file system is
// asked. Links are followed, so what counts is whether their target exists.
bool log_exists(const AndroidRun& run) {
    return !run.log->path().empty() &&
           platform::path_kind(run.log->path(), platform::Links::Followed) != platform::PathKind::Nothing;
}

// Adapts the panel and the bar to what the workspace expects of a tool page. The view is the
// panel's alone; the page holds the bar as well because crash reports and `run_bar_of` need to
// reach it directly.
class RunsPage final : public workspace::RunsPage {
public:
    RunsPage(runtime::Entity<RunsPanel> panel, runtime::Entity<RunBar> bar, runtime::Subscription ports_watch)
        : m_panel(std::move(panel)), m_bar(std::move(bar)), m_ports_watch(std::move(ports_watch)) {}
    void set_visibility(workspace::PageVisibility visibility, runtime::App& app) override {
        m_panel.update(app, [&](RunsPanel& p, RunsPanel::Cx& cx) {
            p.set_visible(visibility == workspace::PageVisibility::OnScreen, cx);
        });
    }
    gui::AnyView view() const override { return gui::AnyView(m_panel); }
    void app_crashed(const workspace::AppCrash& crash, runtime::App& app) override {
        // Until a project has been found there is no run to tell, and the crash report is dropped.
        const auto& run = m_bar.read(app).run;
        if (!run) return;
        // An unnamed process is passed on as no value, so the run is not handed an empty string as
        // if it were a name.
        std::optional<std::string> process;
        if (!crash.process.empty()) process = crash.process;
        // The notice's summary is the whole log line; the run names the exception alone.
        std::string summary = workspace::crash_summary(crash);
        // The cut goes through the end of the first tag: "E AndroidRuntime:
        // java.lang.IllegalStateException" becomes "java.lang.IllegalStateException". A summary
        // without the tag is passed on whole.
        constexpr std::string_view tag = "AndroidRuntime: ";
        if (const auto at = summary.find(tag); at != std::string::npos) summary.erase(0, at + tag.size());
        std::string text = workspace::crash_chat_text(crash.process, crash);
        run->update(app, [&](android_run::AndroidRun& r, runtime::Context<android_run::AndroidRun>& cx) {
            r.on_crash(process, summary, std::move(text), cx);
        });
    }

    const RunsPanel& panel(const runtime::App& app) const { return m_panel.read(app); }
    const runtime::Entity<RunBar>& bar() const { return m_bar; }

private:
    runtime::Entity<RunsPanel> m_panel;
    runtime::Entity<RunBar> m_bar;
    // The status bar shows the ports: a new listing redraws the screen.
    runtime::Subscription m_ports_watch;
};

template <class A>
gui::ClickHandler dispatch() {
    // Sends a default-built `A` to the window, so a status item can open a tool without knowing
    // who carries the action out.
    return [](const gui::ClickEvent&, gui::Window& window, runtime::App&) { window.dispatch_action(A{}); };
}

// The mount table read for the status bar, which is drawn on every frame:
// kept for a few seconds per folder.
std::optional<remote::Share> share_seen(const std::filesystem::path& folder) {
    struct Seen {
        std::filesystem::path folder;
        std::chrono::steady_clock::time_point at;
        std::optional<remote::Share> share;
    };
    // One slot serves all calls, and asking about another folder replaces it. A folder that is no
    // share is remembered too, as an empty `share`, so an ordinary local folder does not cause a
    // read on each frame either. With a read at 10.0 s, a draw at 14.9 s gets the stored answer
    // and one at 15.1 s reads again.
    static std::optional<Seen> seen;
    const auto now = std::chrono::steady_clock::now();
    if (!seen || seen->folder != folder || now - seen->at > std::chrono::seconds(5))
        seen = Seen{folder, now, remote::share_of(folder)};
    return seen->share;
}

std::optional<gui::Element> network_drive_item(const workspace::WorkspaceScreen& screen, gui::Window& window,
                                               runtime::App& app) {
    // The first folder stands for the whole project: a drive or share under a later folder gives
    // no item.
    const auto folders = screen.project.user_folders();
    if (folders.empty()) return std::nullopt;
    auto item = [&](std::string label, std::string tip, std::string_view tone) {
        gui::Element e = kit::button(window, "status-network-drive")
                             .icon("icons/hard-drive.svg")
                             .label(std::move(label))
                             .ghost()
                             .xsmall()
                             .tooltip(ui::wrap_tip_text(std::move(tip)))
                             .on_click(dispatch<workspace::ShowNetworkDrives>())
                             .build();
        e.text_color(kit::color(app, tone));
        return e;
    };
    // A drive that is set up comes before a bare share, so a folder that is both shows its SSH
    // host and not the offer to set it up. A folder that is neither falls through to no item.
    if (auto match = remote::map_local_path(folders.front()))
        return item(fmt::format("SSH \u00b7 {}", match->drive.host),
                    fmt::format("Git, terminals and runs work on {} in {}. Files are read through the drive; agents "
                                "run on this computer.",
                                match->drive.server_label(), match->server_path),
                    "info.background");
    // A mounted share that is not set up yet.
    if (auto share = share_seen(folders.front()))
        return item("Network drive",
                    fmt::format("This folder is {}'s share \u201c{}\u201d. Set it up to run Git, terminals and runs on "
                                "the server over SSH.",
                                share->server, share->share),
                    "muted.foreground");
    return std::nullopt;
}

std::optional<gui::Element> ports_item(const workspace::WorkspaceScreen& screen, gui::Window& window,
                                       runtime::App& app) {
    // Each lookup that comes up short means no item: the Runs tab may have no entry, an empty one,
    // or a page of another class, which the cast turns into null.
    auto page = screen.tool_pages.find(workspace::ContextTab::Runs);
    if (page == screen.tool_pages.end() || !page->second) return std::nullopt;
    const auto* runs_page = dynamic_cast<const RunsPage*>(page->second.get());
    if (!runs_page) return std::nullopt;
    const RunsPanel& panel = runs_page->panel(app);
    // A port is listed once however many entries share it: 3000, 3000 and 5173 give 3000 and 5173,
    // in the order first met. Entries outside the `own` group are left out, so the item can be
    // missing although `panel.ports` is not empty.
    std::vector<std::uint16_t> ports;
    for (const auto& port : runs::split_ports(panel.ports, panel.folders).own)
        if (std::ranges::find(ports, port.port) == ports.end()) ports.push_back(port.port);
    if (ports.empty()) return std::nullopt;
    return kit::button(window, "status-ports")
        .icon("icons/globe.svg")
        .label(runs::ports_label(ports))
        .ghost()
        .xsmall()
        .tooltip("Listening here: open, copy or stop in the Run tool")
        .on_click(dispatch<workspace::ShowRuns>())
        .build();
}

}  // namespace

RunStatus run_status(const AndroidRun& run, std::chrono::steady_clock::time_point now) {
    // Without a phase start the elapsed time is zero, so a build shows "0s" and not a time counted
    // from the clock's epoch.
    const auto elapsed = run.phase_start ? now - *run.phase_start : std::chrono::steady_clock::duration{};
    // The branch is picked by the state's type at compile time. The last one takes whatever types
    // are left and reads their `message`, so a new state without that member does not compile
    // until it gets a branch of its own.
    return std::visit(
        [&]<class S>(const S& s) -> RunStatus {
            if constexpr (std::is_same_v<S, state::Stopped>) {
                return {"Ready to run", RunStatus::Tone::Muted};
            } else if constexpr (std::is_same_v<S, state::Building>) {
                return {fmt::format("Building\u2026 {}s", whole_seconds(elapsed)), RunStatus::Tone::Muted};
            } else if constexpr (std::is_same_v<S, state::Installing>) {
                return {fmt::format("Installing\u2026 {}s", whole_seconds(elapsed)), RunStatus::Tone::Muted};
            } else if constexpr (std::is_same_v<S, state::Starting>) {
                return {"Starting the app\u2026", RunStatus::Tone::Muted};
            } else if constexpr (std::is_same_v<S, state::Running>) {
                // Counted from the start, so the user sees that the app still runs.
                const auto running = std::max(std::chrono::steady_clock::duration::zero(), now - s.since);
                // `running` is held at zero because the start may lie after the caller's `now`,
                // and a negative count would show otherwise. A start 61.6 s ago reads "62s".
                return {fmt::format("{} is running \u00b7 {}s", s.application_id, whole_seconds(running)),
                        RunStatus::Tone::Success};
            } else if constexpr (std::is_same_v<S, state::Built>) {
                // The duration comes from the state itself, so this figure stays fixed across
                // redraws, unlike the counts above.
                return {fmt::format("{} built \u00b7 {}s", s.apk.filename().string(), whole_seconds(s.duration)),
                        RunStatus::Tone::Success};
            } else if constexpr (std::is_same_v<S, state::Note>) {
                return {s.text, RunStatus::Tone::Muted};
            } else {
                return {s.message, RunStatus::Tone::Danger};
            }
        },
        run.state);
}

namespace {

// A click that runs `act` on the run while it lives.
template <class F>
gui::ClickHandler on_run(const RunHandle& weak, F act) {
    // The handler can be clicked more than once, so it owns `act` and calls it as const: an action
    // has to copy what it captured and cannot move it away. The update's result is dropped on
    // purpose, as a click on a run that is gone has nobody to report to.
    return [weak, act = std::move(act)](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
        (void)weak.update(app, [&](AndroidRun& r, runtime::Context<AndroidRun>& rcx) { act(r, rcx); });
    };
}

// The drawing functions take the run twice: `current` to read while drawing, and `weak` for the
// handlers, which outlive the draw.
gui::Element run_header(const AndroidRun& current, const RunHandle& weak, gui::Window& window, runtime::App& app) {
    auto header = gui::div().flex_row().items_center().gap(gui::rem(0.25));
    header.child(kit::label(window, "Android app").small().weight(600));
    header.child(gui::div().grow());
    // The button goes by the log file, looked up at each draw, and not by the run's state, so it
    // works in whatever state as long as the file is there.
    header.child(kit::button(window, "android-log")
                     .label("Build log")
                     .icon("icons/scroll-text.svg")
                     .ghost()
                     .xsmall()
                     .tooltip("Show the build log in the terminal")
                     .disabled(!log_exists(current))
                     .on_click(on_run(weak, [](AndroidRun& r, auto& rcx) { r.show_build_log(rcx); })));
    header.child(kit::dropdown_menu(
        "menu:android-app",
        kit::icon_button(window, "android-app-menu", "icons/ellipsis.svg")
            .label("App actions")
            .ghost()
            .xsmall()
            .tooltip("The app on the device: stop, clear data, uninstall\u2026"),
        [weak](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>&) {
            return app_actions_menu(std::move(menu), weak);
        },
        window, app));
    return header;
}

// The module, variant and device the run goes with.
gui::Element run_pickers(const AndroidRun& current, const RunHandle& weak, const devices::Device* device,
                         gui::Window& window, runtime::App& app) {
    auto pickers = gui::div().flex_row().flex_wrap().items_center().gap(gui::rem(0.25));
    // The names are copied because the menu is built when it opens, and the run's modules may have
    // been refreshed by then. They keep the order of the modules, which `module_menu` needs for
    // its indexes.
    std::vector<std::string> module_names;
    for (const auto& module : current.modules) module_names.push_back(module.name);
    if (const auto* module = current.module()) {
        const std::size_t chosen = current.selected_module;
        // A single module leaves nothing to choose, so just its variants are offered. Without a
        // current module both pickers are absent and the device picker stands alone.
        if (module_names.size() > 1)
            pickers.child(kit::dropdown_menu(
                "menu:android-module", kit::button(window, "android-module").label(module->name).outline().xsmall(),
                [weak, module_names, chosen](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>&) {
                    return module_menu(std::move(menu), module_names, chosen, weak);
                },
                window, app));
        std::vector<std::string> variant_names;
        for (const auto& variant : module->variants) variant_names.push_back(variant.name);
        // `chosen_variants` goes by module index and may be shorter than the module list. A module
        // without an entry gets an empty label here, which matches no named variant in the menu.
        const std::string current_variant =
            chosen < current.chosen_variants.size() ? current.chosen_variants[chosen] : std::string();
        pickers.child(kit::dropdown_menu(
            "menu:android-variant",
            kit::button(window, "android-variant")
                .label(current_variant)
                .icon("icons/layers.svg")
                .outline()
                .xsmall()
                .tooltip("Build variant"),
            [weak, variant_names, current_variant](kit::PopupMenu menu, gui::Window&,
                                                   runtime::Context<kit::PopupMenu>&) {
                return variant_menu(std::move(menu), variant_names, current_variant, weak);
            },
            window, app));
    }
    return std::move(pickers).child(kit::dropdown_menu(
        "menu:android-device",
        kit::button(window, "android-device")
            .label(device ? android_run::device_label(device->name) : std::string("No device"))
            .icon("icons/smartphone.svg")
            .outline()
            .xsmall()
            .tooltip("Device to run on")
            .build(),
        [](kit::PopupMenu menu, gui::Window& w, runtime::Context<kit::PopupMenu>& mcx) {
            // The entries come from whoever set the `DeviceMenuItems` global, which is looked up
            // when the menu opens and not when the bar is drawn. If it is not set, or has no
            // `fill`, the menu is returned as it came.
            if (const auto* items = mcx.app().try_global<workspace::DeviceMenuItems>(); items && items->fill) {
                return items->fill(std::move(menu), w, mcx.app());
            }
            return menu;
        },
        window, app));
}

// What the run's state offers besides Run and Build APK: the APK built,
// or what to do about a failure.
void add_outcome_actions(gui::Element& actions, const AndroidRun& current, const RunHandle& weak, gui::Window& window,
                         runtime::App& app) {
    // In this function the APK's path, the application id and the crash text are copied into their
    // handlers. The pointers into `current.state` hold for this draw alone: the run may have moved
    // to another state before the click.
    if (const auto* built = std::get_if<state::Built>(&current.state)) {
        actions.child(kit::icon_button(window, "android-reveal-apk", "icons/folder-open.svg")
                          .ghost()
                          .small()
                          .tooltip("Show the APK in its folder")
                          .on_click([apk = built->apk](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                              ui::reveal_path(app, apk);
                          }));
        actions.child(ui::CopyButton{
            .id = "android-copy-apk",
            .tooltip = "Copy the APK's path",
            .value = [path = built->apk.string()](gui::Window&, runtime::App&) {
                return path;
            }}.render(window, app));
    }
    if (std::holds_alternative<state::BuildFailed>(current.state)) {
        actions.child(kit::button(window, "android-build-to-chat")
                          .label("Send to chat")
                          .icon("icons/send-horizontal.svg")
                          .ghost()
                          .small()
                          .tooltip("Send the end of the build log to the chat")
                          .on_click(on_run(weak, [](AndroidRun& r, auto& rcx) { r.send_build_log(rcx); })));
    } else if (const auto* refused = std::get_if<state::InstallRefused>(&current.state)) {
        // Passing on the id from the refusal makes the removal name the application that was
        // refused, even if another module or variant has been picked since.
        actions.child(kit::button(window, "android-uninstall-run")
                          .label("Uninstall and run again")
                          .outline()
                          .small()
                          .tooltip("Another build of the app is on the device. Removing it removes its data too.")
                          .on_click(on_run(weak, [id = refused->application_id](AndroidRun& r, auto& rcx) {
                              r.uninstall_and_run(id, rcx);
                          })));
    } else if (const auto* crashed = std::get_if<state::Crashed>(&current.state)) {
        actions.child(kit::button(window, "android-crash-to-chat")
                          .label("Send to chat")
                          .icon("icons/send-horizontal.svg")
                          .ghost()
                          .small()
                          .tooltip("Send the exception and its stack to the chat")
                          .on_click(on_run(weak, [text = crashed->crash_text](AndroidRun& r, auto& rcx) {
                              r.send_crash(text, rcx);
                          })));
    }
}

gui::Element run_status_line(const AndroidRun& current, bool busy, gui::Window& window, runtime::App& app) {
    // The clock is read at each draw. The seconds move on because the task in `make_run_bar` asks
    // for a redraw every second while the run is busy or the app is running.
    const auto status = run_status(current, std::chrono::steady_clock::now());
    const char* tone = status.tone == RunStatus::Tone::Danger    ? "danger.background"
                       : status.tone == RunStatus::Tone::Success ? "success.background"
                                                                 : "muted.foreground";
    // The tooltip repeats the whole text because the visible copy may be cut. Both the line and
    // the text inside it need a minimum width of zero: a flex item otherwise will not get narrower
    // than its content, and a long message would overflow instead of being truncated.
    auto status_line = gui::div()
                           .id("android-status")
                           .flex_row()
                           .items_center()
                           .gap(gui::rem(0.375))
                           .grow()
                           .min_w(gui::px(0))
                           .text_size(gui::rem(0.75))
                           .text_color(kit::color(app, tone))
                           .tooltip(status.text);
    if (busy) status_line.child(ui::Loader{.id = "android-loader"}.render(window, app));
    return std::move(status_line).child(gui::div().min_w(gui::px(0)).truncate().child(gui::text(status.text)));
}

gui::Element run_actions(const AndroidRun& current, const RunHandle& weak, bool device_ready, gui::Window& window,
                         runtime::App& app) {
    // The two flags steer different things. While busy, both build buttons are disabled and the
    // stop button speaks of the build. While the app runs, the first button turns into "Run again"
    // and the stop button speaks of the app.
    const bool busy = android_run::is_busy(current.state);
    const bool running = std::holds_alternative<state::Running>(current.state);
    auto actions = gui::div().flex_row().items_center().gap(gui::rem(0.25));
    actions.child(kit::button(window, "android-run")
                      .label(running ? "Run again" : "Run")
                      .icon(running ? "icons/rotate-cw.svg" : "icons/play.svg")
                      .primary()
                      .small()
                      .tooltip("Build, install and start the app on the device")
                      .disabled(busy || !device_ready)
                      .on_click(on_run(weak, [](AndroidRun& r, auto& rcx) { r.run(rcx); })));
    actions.child(kit::button(window, "android-build-apk")
                      .label("Build APK")
                      .icon("icons/package.svg")
                      .ghost()
                      .small()
                      .tooltip("Build the APK of this module and variant; no device needed")
                      .disabled(busy)
                      .on_click(on_run(weak, [](AndroidRun& r, auto& rcx) { r.build_apk(rcx); })));
    // Added after the two fixed buttons, so those stay at the front of the row whatever the state
    // offers.
    add_outcome_actions(actions, current, weak, window, app);
    if (busy || running) {
        actions.child(kit::icon_button(window, "android-stop", "icons/square-stop.svg")
                          .ghost()
                          .small()
                          .tooltip(running ? "Stop the app" : "Stop the build")
                          .on_click(on_run(weak, [](AndroidRun& r, auto& rcx) { r.stop(rcx); })));
    }
    // Comes last because it grows into the width the buttons leave over.
    actions.child(run_status_line(current, busy, window, app));
    return actions;
}

}  // namespace

gui::Element RunBar::render(gui::Window& window, runtime::Context<RunBar>& cx) {
    auto bar = gui::div().id("android-run-bar").flex_col().gap(gui::rem(0.5)).p(gui::rem(0.5));
    // Without a run the bar is one line of text, and `looking` tells a search still under way from
    // one that has ended with nothing.
    if (!run) {
        return bar.child(kit::label(window, looking ? "Looking for an Android project\u2026"
                                                    : "No folder of this workspace holds an Android project.")
                             .id("android-none")
                             .small()
                             .muted());
    }
    runtime::App& app = cx.app();
    const auto& current = run->read(app);
    // The handlers get a weak handle because a strong one would keep the run alive after
    // `project_found` has let go of it.
    const auto weak = run->downgrade();
    bar.child(run_header(current, weak, window, app));

    // The device the run goes to, as the device manager has chosen it.
    const devices::DeviceManager& devices = devices::DeviceManager::global(app).read(app);
    const devices::Device* device = nullptr;
    // The selection is a serial, which may name a device that is no longer in the list. `device`
    // then stays null, so the picker says "No device" and Run is disabled. The pointer leads into
    // the manager's own list and is used for this draw alone.
    if (devices.selected) {
        const auto it = std::ranges::find(devices.devices, *devices.selected, &devices::Device::serial);
        if (it != devices.devices.end()) device = &*it;
    }
    // Run needs all three. A selected device that is offline is still named in the picker, but
    // nothing can be started on it; Build APK does not look at this flag.
    const bool device_ready = devices.adb && device && device->online();
    bar.child(run_pickers(current, weak, device, window, app));
    bar.child(run_actions(current, weak, device_ready, window, app));
    return bar;
}

// Takes the result of a search in one of three ways: no project lets go of an idle run, a project
// while a run exists refreshes that run's modules, and a project without a run creates one. Each
// way ends in a redraw, if only because the "Looking" text has to go.
void RunBar::project_found(std::optional<android_project::AndroidProject> project, runtime::Context<RunBar>& cx) {
    runtime::App& app = cx.app();
    looking = false;
    if (!project) {
        // A busy run is kept although no project was found, so a build under way keeps its stop
        // button and its events still arrive. The subscriptions are cleared together with the run
        // they listen to.
        if (run && !android_run::is_busy(run->read(app).state)) {
            run.reset();
            run_observation = {};
            terminals = {};
            chats = {};
            started = {};
            began = {};
        }
        cx.notify();
        return;
    }
    // The run stays the same entity, so the subscriptions made for it below go on working and no
    // second set is needed.
    if (run) {
        run->update(app, [&](AndroidRun& r, runtime::Context<AndroidRun>& rcx) {
            r.refresh_modules(rcx, std::move(project->modules));
        });
        cx.notify();
        return;
    }
    auto made = AndroidRun::create(app, *project, store);
    run_observation = cx.observe(made, [](RunBar&, runtime::Context<RunBar>& bcx) { bcx.notify(); });
    // This and the following handlers copy the bar's callbacks as they are now. A callback set on
    // the bar later would not be seen, so they have to be in place before the first project
    // arrives; `make_run_bar` sets them before it starts the search. An empty callback is skipped.
    terminals = app.subscribe<android_run::OpenTerminal>(
        made, [open = open_terminal](const android_run::OpenTerminal& e, runtime::App& app) {
            if (open) open(e, app);
        });
    chats = app.subscribe<android_run::SendToChat>(
        made, [send = send_to_chat](const android_run::SendToChat& e, runtime::App& app) {
            if (send) send(e, app);
        });
    started = app.subscribe<android_run::AppStarted>(
        made, [told = app_started](const android_run::AppStarted& e, runtime::App& app) {
            if (told) told(e.application_id, app);
        });
    began =
        app.subscribe<android_run::RunBegan>(made, [told = run_began](const android_run::RunBegan&, runtime::App& app) {
            if (told) told(app);
        });
    // Moved in after the subscriptions, which still need `made`.
    run = std::move(made);
    // The device picker and the Run button depend on the device manager as well as on the run, so
    // its changes have to redraw the bar too. The observation is set up before tracking starts, so
    // the devices that tracking brings in are not missed.
    devices =
        cx.observe(devices::DeviceManager::global(app), [](RunBar&, runtime::Context<RunBar>& bcx) { bcx.notify(); });
    // The run offers the connected phones from the start, not only once another view has asked for them.
    devices::DeviceManager::global(app).update(
        app, [](devices::DeviceManager& m, runtime::Context<devices::DeviceManager>& mcx) { m.start_tracking(mcx); });
    cx.notify();
}

std::optional<android_project::AndroidProject> find_android_project(const std::vector<fs::path>& folders) {
    // The first folder with a project wins and the later ones are not looked at, so the order of
    // the workspace's folders decides between several projects.
    for (const auto& folder : folders)
        if (auto project = android_project::detect(folder)) return project;
    return std::nullopt;
}

runtime::Entity<RunBar> make_run_bar(runtime::App& app, std::vector<fs::path> folders,
                                     std::optional<store::StoreHandle> store,
                                     std::function<void(const android_run::OpenTerminal&, runtime::App&)> open_terminal,
                                     std::function<void(const android_run::SendToChat&, runtime::App&)> send_to_chat,
                                     std::function<void(const std::string&, runtime::App&)> app_started,
                                     std::function<void(runtime::App&)> run_began) {
    return app.new_entity<RunBar>([&](runtime::Context<RunBar>& cx) {
        RunBar bar;
        bar.store = std::move(store);
        bar.open_terminal = std::move(open_terminal);
        bar.send_to_chat = std::move(send_to_chat);
        bar.app_started = std::move(app_started);
        bar.run_began = std::move(run_began);
        // The task reaches the bar through a weak handle, so neither the search nor the endless
        // loop after it keeps the bar alive. Both are in one task, which means the once-a-second
        // redraws begin when the search is over.
        bar.detection = cx.spawn([folders = std::move(folders)](runtime::WeakEntity<RunBar> self,
                                                                runtime::App& app) -> runtime::Task<void> {
            // The detection reads the folders' files: on a network drive,
            // or on one mounted inside them, on that drive's own thread. A
            // drive that does not answer is the runs panel's to tell, whose
            // own detection reads the same folders.
            // A workspace on a drive is waited for, as it always was.
            const remote::WalkWait wait =
                remote::drive_of(remote::lane_folder(folders)) ? remote::WalkWait::Answer : remote::WalkWait::Deadline;
            // The closure has its own copy of the folders, because the walk can run on another
            // thread and must not depend on this coroutine's data.
            auto job = remote::walk_handing_over(
                app, folders, [folders] { return find_android_project(folders); }, wait);
            auto walked = co_await std::move(job);
            (void)self.update(app, [&](RunBar& bar, runtime::Context<RunBar>& cx) {
                // There are two layers of optional: the outer is empty when the walk brought no
                // result, the inner when the folders were read and hold no project. Both reach
                // `project_found` as no project, so the "Looking" text ends in either case.
                bar.project_found(walked.found ? std::move(*walked.found) : std::nullopt, cx);
            });
            // The elapsed seconds of a build under way, and of the app
            // running, are redrawn once a second.
            while (true) {
                co_await app.timer(std::chrono::seconds(1));
                // Leaving the lambda early still counts as alive: a bar without a run keeps the
                // loop going, since a run may come later. The result is empty once the bar itself
                // is gone, and the task then ends at the next tick. An idle run causes no redraw.
                const bool alive = self.update(app,
                                               [&](RunBar& bar, runtime::Context<RunBar>& cx) {
                                                   if (!bar.run) return;
                                                   const auto& state = bar.run->read(app).state;
                                                   if (android_run::is_busy(state) ||
                                                       std::holds_alternative<android_run::state::Running>(state))
                                                       cx.notify();
                                               })
                                       .has_value();
                if (!alive) co_return;
            }
        });
        return bar;
    });
}

void install_runs_status_items(runtime::App& app) {
    workspace::StatusItems items;
    // Starts from a copy of the items already set and replaces just two, so entries installed by
    // others survive. Setting a fresh object would wipe them.
    if (const auto* before = app.try_global<workspace::StatusItems>()) items = *before;
    items.network_drive = network_drive_item;
    items.ports = ports_item;
    app.set_global(std::move(items));
}

// Lets code that holds a page by its base class get at the bar. A page of another class gives no
// value. The handle returned is a strong one, so holding on to it keeps the bar alive.
std::optional<runtime::Entity<RunBar>> run_bar_of(const workspace::ToolPage& page) {
    const auto* runs_page = dynamic_cast<const RunsPage*>(&page);
    if (!runs_page) return std::nullopt;
    return runs_page->bar();
}

std::shared_ptr<workspace::ToolPage> make_runs_page(const workspace::PageContext& context, gui::Window& window,
                                                    runtime::App& app) {
    // Without the app state global the bar and the panel are made with no store.
    std::optional<store::StoreHandle> store;
    if (app.has_global<workspace::AppState>()) {
        store = workspace::AppState::global(app).store();
    }
    auto sink = context.event;
    gui::Window* shown_in = &window;
    // The device log the run told, kept while the page lives.
    auto told = std::make_shared<std::shared_ptr<void>>();
    // The first two callbacks turn the run's events into tool events for the workspace. The last
    // two share the slot `told`, which owns whatever the watch hands back; both hold the slot
    // itself by shared pointer, so they see the same one.
    auto bar = make_run_bar(
        app, context.project.user_folders(), store,
        [sink, shown_in](const android_run::OpenTerminal& open, runtime::App& app) {
            if (!sink) return;
            sink(workspace::ToolEvent{workspace::RunsEvent{workspace::runs_event::OpenTerminal{
                     .title = "Build log",
                     .command = open.command,
                     .focus = open.focus ? workspace::TerminalFocus::Take : workspace::TerminalFocus::Leave}}},
                 *shown_in, app);
        },
        [sink, shown_in](const android_run::SendToChat& send, runtime::App& app) {
            if (!sink) return;
            sink(workspace::ToolEvent{workspace::RunsEvent{
                     workspace::runs_event::SendToChat{.label = send.label, .text = send.text}}},
                 *shown_in, app);
        },
        [context, weak_window = window.weak_handle(), told](const std::string& application_id, runtime::App& app) {
            auto held = weak_window.lock();
            const auto* watch = app.try_global<StartedAppWatch>();
            // Two window checks are needed: the weak handle may no longer lock, and what it locks
            // may hold no window. Returning here leaves `told` alone, so an earlier value stays in
            // force when there is nobody to ask.
            if (!held || !*held || !watch || !watch->started) return;
            *told = watch->started(context, **held, application_id, app);
        },
        [context, weak_window = window.weak_handle(), told](runtime::App& app) {
            auto held = weak_window.lock();
            const auto* watch = app.try_global<StartedAppWatch>();
            // When it does go on, a new run replaces what the previous one left in the slot. The
            // new value is made first and the old one released on assignment, so for a moment both
            // exist.
            if (!held || !*held || !watch || !watch->began) return;
            *told = watch->began(context, **held, app);
        });
    // The names are for display and a file name need not be valid UTF-8, hence the lossy
    // conversion; `path` keeps the folder exactly as it is.
    std::vector<runs::RunsFolder> folders;
    for (const auto& folder : context.project.user_folders())
        folders.push_back({.name = base::lossy_utf8(folder.filename().native()), .path = folder});
    // The panel gets a copy of the handle to the bar, so the panel and the page made below work
    // with the same bar.
    auto panel = RunsPanel::create(app, store, context.project.id, std::move(folders), bar,
                                   [sink, shown_in](const workspace::RunsEvent& event, runtime::App& app) {
                                       if (sink) sink(workspace::ToolEvent{event}, *shown_in, app);
                                   });
    // The panel can report changes that have nothing to do with ports, so the list is compared
    // with the last one seen and `changed` is called when they differ. `last` starts out empty, so
    // a first list without ports stays silent. It is updated before `changed` is called, so a
    // report raised from there finds no difference. The weak handle keeps the observer from
    // holding the panel alive.
    auto ports_watch =
        app.observe(panel, [weak = panel.downgrade(), changed = context.changed,
                            last = std::make_shared<std::vector<runs::ListeningPort>>()](runtime::App& app) {
            auto held = weak.upgrade();
            if (!held || !changed || held.read(app).ports == *last) return;
            *last = held.read(app).ports;
            changed(app);
        });
    // The moves come last, because the watch above still needed `panel`.
    return std::make_shared<RunsPage>(std::move(panel), std::move(bar), std::move(ports_watch));
}

}  // namespace android_views
