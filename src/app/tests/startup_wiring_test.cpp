// Everything the program installs at start, reached through the start
// routine that main runs. A global that only tests install passes their
// tests and leaves the program without it; this table is where the program
// itself is asked. Whatever the start installs gets its row here.

#include <QApplication>
#include <QDeadlineTimer>
#include <QMainWindow>
#include <QPointer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "agent/cli_sessions/codex_rate_limits.h"
#include "agent/hub/workspace_chats.h"
#include "agent/notes/record_watches.h"
#include "agent/panel/mention_complete.h"
#include "agent/reply/diagram.h"
#include "agent/setup/installed.h"
#include "agent/terminal_agents/hook_events.h"
#include "agent/thread/kept_chats.h"
#include "android_views/runs_page.h"
#include "app/cli.h"
#include "app/control_handlers.h"
#include "app/memory.h"
#include "app/start.h"
#include "app/tests/started_program.h"
#include "artifact_server/server.h"
#include "artifacts/hub.h"
#include "base/base64.h"
#include "boards/board_kind.h"
#include "boards/hub.h"
#include "browser/hub.h"
#include "browser/password_typing.h"
#include "chrome_link/agent_chrome.h"
#include "companion/companion.h"
#include "control/registry.h"
#include "device_views/devices_panel.h"
#include "devices/manager.h"
#include "documents/actions.h"
#include "documents/file_view/file_view.h"
#include "documents/kept_copies.h"
#include "documents/previews/mermaid_preview.h"
#include "editor/code_editor.h"
#include "editor/editor_actions.h"
#include "files/project_watcher.h"
#include "files_views/file_tree_page.h"
#include "github/writes.h"
#include "gui/keys/dispatch.h"
#include "gui/keys/keymap.h"
#include "gui/path_picker.h"
#include "gui/services.h"
#include "kit/icons.h"
#include "kit/tree_state.h"
#include "lsp/service.h"
#include "platform/root.h"
#include "pull_views/pull_keys.h"
#include "pulls/walkthrough_view.h"
#include "remote/drives.h"
#include "remote/ssh.h"
#include "runs/configs.h"
#include "runtime/hooks.h"
#include "runtime/qt_app.h"
#include "search/symbols.h"
#include "slides/deck_kind.h"
#include "slides_views/decks.h"
#include "store/kept_beside.h"
#include "store/kept_typing.h"
#include "store/paths.h"
#include "store/projects.h"
#include "store/sessions.h"
#include "store/settings.h"
#include "store/ui_state.h"
#include "studio/document.h"
#include "studio_picture/encode.h"
#include "studio_views/actions.h"
#include "syntax/bundled.h"
#include "terminal/terminal.h"
#include "terminal/terminal_hub.h"
#include "terminal_views/terminal_actions.h"
#include "test_support/environment.h"
#include "test_support/media_files.h"
#include "test_support/temp_dir.h"
#include "theme/fonts.h"
#include "theme/themes.h"
#include "ui/assets.h"
#include "ui/copy_notice.h"
#include "ui/images_safe/sources.h"
#include "ui/markdown/rich_copy.h"
#include "uitest/control.h"
#include "uitest/runner/recording.h"
#include "webview/webview.h"
#include "workspace/agent_updates/agent_updates.h"
#include "workspace/app/app_actions.h"
#include "workspace/app/board_chats.h"
#include "workspace/app/notices.h"
#include "workspace/app/quick_chat_shortcut.h"
#include "workspace/app/schedule_runs.h"
#include "workspace/app/settings_opening.h"
#include "workspace/app/settings_values.h"
#include "workspace/app/terminal_agents.h"
#include "workspace/app/workspace_menus.h"
#include "workspace/app_state.h"
#include "workspace/bridge/window_backdrop.h"
#include "workspace/chrome/rail.h"
#include "workspace/chrome/status_bar.h"
#include "workspace/chrome/title_bar.h"
#include "workspace/companion/artifacts.h"
#include "workspace/companion/board_window.h"
#include "workspace/companion/file_window.h"
#include "workspace/companion/frame.h"
#include "workspace/companion/page_close.h"
#include "workspace/companion/studio_window.h"
#include "workspace/inbox/inbox_view.h"
#include "workspace/operations/confirmations.h"
#include "workspace/operations/files_requests.h"
#include "workspace/operations/housekeeping.h"
#include "workspace/operations/palette_pick.h"
#include "workspace/operations/refresh.h"
#include "workspace/operations/task_operations.h"
#include "workspace/palette/catalogue.h"
#include "workspace/root/actions.h"
#include "workspace/root/artifacts_front.h"
#include "workspace/root/keys.h"
#include "workspace/root/start.h"
#include "workspace/root/unkept_quit.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"
#include "workspace/schedules/automation.h"
#include "workspace/screen/attention.h"
#include "workspace/screen/cli_form.h"
#include "workspace/screen/explain.h"
#include "workspace/screen/file_hosts.h"
#include "workspace/screen/parallel/parallel_runs.h"
#include "workspace/screen/screen_seams.h"
#include "workspace/screen/self_review.h"
#include "workspace/screen/signals.h"
#include "workspace/screen/task_facts.h"
#include "workspace/screen/tool_pages.h"
#include "workspace/screen/workflow_to_chat.h"
#include "workspace/screen/workspace_screen.h"
#include "workspace/updates/updater.h"

namespace app {
namespace {

// What the row found wrong; empty when the thing is installed and answers.
using Check = std::function<std::string(runtime::App&)>;
// One question to the started program. The name is printed beside the answer when the check fails,
// so it says what should be there, while the check's own text says what the user would lose.
struct Row {
    const char* name;
    Check check;
};

// Turns a condition into a row's answer: the reason comes back when the condition is false, an
// empty string when it holds. The reason is built by the caller in both cases, so it must not read
// anything that the condition has just found to be null.
std::string unless(bool ok, std::string why) { return ok ? std::string() : std::move(why); }

// A window's view with nothing of its own, for the questions asked of windows.
struct EmptyPage {
    gui::Element render(gui::Window&, runtime::Context<EmptyPage>&) { return gui::div().size_full(); }
};

// Looks through the app-wide listeners for one registered for the type A. No listener is called,
// so this is cheap and changes nothing; an app without the handlers' global counts as not handling
// the action.
template <class A>
bool app_handles(const runtime::App& app) {
    const auto* handlers = app.try_global<gui::AppActionHandlers>();
    return handlers && std::ranges::any_of(handlers->listeners, [](const gui::ActionListener& l) {
               return l.type == gui::action_type_id<A>();
           });
}

// Asks the keymap for the bindings of a default-made A, so A needs a default constructor. A
// binding without a handler passes here, which is why some actions are asked for in app_handles
// too.
template <class A>
bool bound(const runtime::App& app) {
    const auto* keymap = app.try_global<gui::Keymap>();
    return keymap && !keymap->bindings_for_action(gui::AnyAction(A{})).empty();
}

// The actions the menus of the work tools send, from the menus' own lists.
std::set<gui::ActionTypeId> menu_actions() {
    // A set of type ids, since the same command may stand in several menus and its values do not
    // matter for whether it can be reached.
    std::set<gui::ActionTypeId> sent;
    // An entry may carry no action, and such an entry adds nothing to the set.
    for (const documents::EditorMenuEntry& entry : documents::editor_menu_entries(true, true, true))
        if (entry.action) sent.insert(entry.action->type_id());
    // The five lists have the same type, so they can stand in one braced list and be walked
    // together. A menu list added to the program has to be added here as well, or its commands are
    // reported as out of reach.
    for (const auto& actions :
         {workspace::file_tree_menu_actions(), terminal::terminal_menu_actions(), workspace::workspace_menu_actions(),
          workspace::more_menu_actions(), workspace::app_menu_actions()})
        for (const gui::AnyAction& action : actions) sent.insert(action.type_id());
    // The menu bar names its commands.
    for (const Menu& menu : application_menus())
        for (const MenuItem& item : menu.items)
            if (const gui::ActionInfo* info = gui::ActionRegistry::global().find(item.action)) sent.insert(info->type);
    return sent;
}

// The commands of the main window's command palette as it would open now.
std::set<gui::ActionTypeId> palette_actions(runtime::App& app) {
    // Without a main window the set stays empty, and commands that live in the palette alone are
    // then reported by commands_out_of_reach.
    std::set<gui::ActionTypeId> listed;
    auto main = workspace::main_window(app);
    if (!main) return listed;
    for (const workspace::PaletteGroup& group : workspace::palette::build_catalogue(main->workspace.read(app), app))
        for (const workspace::PaletteEntry& entry : group.entries)
            if (const auto* a = std::get_if<workspace::PaletteAction>(&entry.target))
                listed.insert(a->action.type_id());
    return listed;
}

// Goes through the registered actions and collects the names of those with no key, no menu entry
// and no palette entry. All names are gathered into one answer, so that a single run shows the
// whole list.
std::string commands_out_of_reach(runtime::App& app) {
    const auto& bindings = app.global<gui::Keymap>().bindings();
    // Both sets are built once before the loop: the palette's catalogue is put together from the
    // workspace's present state, which does not change while the names are compared.
    const std::set<gui::ActionTypeId> in_menus = menu_actions();
    const std::set<gui::ActionTypeId> in_palette = palette_actions(app);
    std::string missing;
    for (const gui::ActionInfo* info : gui::ActionRegistry::global().all()) {
        // An action without a description is left out of the rule, so giving an action its
        // description is also what makes this row ask for a way to reach it.
        if (info->description.empty()) continue;
        // Compared by type, not by value: a key bound to the action with some other argument still
        // counts as a way to it.
        const bool has_key = std::ranges::any_of(
            bindings, [&](const gui::KeyBinding& b) { return b.action && b.action->type_id() == info->type; });
        // One way is enough. An action that stands in the palette and has no key passes, and so
        // does one that has a key and stands in no list.
        if (has_key || in_menus.contains(info->type) || in_palette.contains(info->type)) continue;
        missing += std::string(missing.empty() ? "" : ", ") + std::string(info->name);
    }
    return missing.empty() ? std::string() : "no key, menu or palette place for " + missing;
}

// Keys the desktop takes before the window sees them would never work.
std::string keys_the_desktop_takes(runtime::App& app) {
    // One taken keystroke is enough to report a binding, also when it is the second of a sequence,
    // because the sequence could then not be completed. The text gives the keys and the action's
    // name for each.
    std::string taken;
    for (const gui::KeyBinding& b : app.global<gui::Keymap>().bindings())
        if (b.action && std::ranges::any_of(b.keystrokes, workspace::taken_by_desktop))
            taken += (taken.empty() ? "" : ", ") + gui::keystrokes_to_string(b.keystrokes) + " (" +
                     std::string(b.action->name()) + ")";
    return taken.empty() ? std::string() : "bound where the desktop takes them: " + taken;
}

// The hooks whose owner is not part of the program yet, with the part that
// will install each. A hook that nothing of the program reads yet is not
// listed at all, so some of these are not seen.
struct LaterHook {
    // Compared with the name that the hook registers itself under, so the two must be spelled
    // alike; a name that matches no hook has no effect.
    std::string_view name;
    std::string_view owner;
};
// None waits now; a hook whose owner comes later gets a row here.
constexpr std::array<LaterHook, 0> later_hooks{};

// Two of the four cases are wrong: a hook that is installed and still listed as later, and one
// that is neither installed nor listed. Installed and not listed, or listed and not installed, is
// as it should be. The first wrong case keeps the list from going stale.
std::string hooks_not_installed(runtime::App& app) {
    std::string wrong;
    // Joins the findings with a semicolon, and with none before the first, so that an empty text
    // still means that nothing was found.
    auto add = [&](std::string text) { wrong += (wrong.empty() ? "" : "; ") + std::move(text); };
    const std::vector<runtime::HookInfo> hooks = runtime::program_hooks();
    for (const runtime::HookInfo& hook : hooks) {
        // While the list is empty this is false for each hook, so each one the program knows of
        // has to be installed.
        const bool later = std::ranges::any_of(later_hooks, [&](const LaterHook& h) { return h.name == hook.name; });
        if (hook.installed(app) && later) add(std::string(hook.name) + " is installed: it leaves the later list");
        if (!hook.installed(app) && !later) add(std::string(hook.name) + " is not installed");
    }
    return wrong;
}

// The Chats workspace, which the first start makes.
store::Project chats_workspace(runtime::App& app) {
    // Needs a main window whose workspace has its scratch id set, which holds after a start;
    // neither is checked here. The project is returned by value, so the caller may keep it while
    // the workspace changes.
    auto main = workspace::main_window(app);
    const auto& root = main->workspace.read(app);
    return *root.find_workspace(*root.scratch_id);
}

// Looks the names up without calling the methods, and returns the absent ones together: with
// theme.get and theme.use absent the answer is "missing theme.get, theme.use". An empty answer
// means that all are registered, and some rows use it as a condition.
std::string methods_missing(runtime::App& app, std::initializer_list<const char*> names) {
    const auto& registry = control::ControlRegistry::global(app);
    std::string missing;
    for (const char* name : names)
        if (!registry.find(name)) missing += std::string(missing.empty() ? "" : ", ") + name;
    return missing.empty() ? std::string() : "missing " + missing;
}

// Works for a record type that has a global entity and a static changed. The 7 is a made-up id: no
// such record has to exist, since what is asked is whether the event travels, not what is stored.
template <class Record>
std::string emits_its_changes(runtime::App& app) {
    std::int64_t heard = 0;
    auto entity = Record::global(app);
    // The subscription is held in a variable to the end of the function, because the callback
    // writes to a local by reference and must neither end too early nor outlive it.
    auto subscription =
        app.subscribe<agent::RecordChanged>(entity, [&](const agent::RecordChanged& e) { heard = e.id; });
    Record::changed(7, app);
    // Runs the event loop once before the answer is read, for an event that is delivered through
    // the loop and not within the call.
    QApplication::processEvents();
    // The second half asks that the global still gives the same entity, since a new one for each
    // call would leave earlier subscribers listening to nothing.
    return unless(heard == 7 && Record::global(app) == entity, "the change did not reach a subscriber");
}

// The table is built at the first call and kept. Its rows run in this order over one and the same
// started program, so a row that opens a dialog, changes the front view or leaves unsaved work has
// to put that back before it returns.
const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {"fonts",
         [](runtime::App& app) {
             // The loading is asked for again although the start did it, since its answer is what
             // tells that the fonts can be had; it has to answer yes the second time too.
             return unless(app.has_global<theme::FontSetup>() && theme::load_builtin_fonts(app),
                           "the built-in fonts are not loaded");
         }},
        {"icons, the kit's and the program's own",
         [](runtime::App&) {
             // The kit's icons are asked by one known name, the program's own by their list not
             // being empty. An empty list would mean that the second set was not built in.
             return unless(kit::has_builtin_icon("icons/plus.svg") && !ui::Assets::own_paths().empty(),
                           "an icon set is missing");
         }},
        {"keys of the framework, the kit and the workspace",
         [](runtime::App& app) {
             // A few bindings from each part stand for the rest, and the count guards against a
             // keymap in which only these were bound: 20 bindings fail, 21 pass.
             return unless(bound<workspace::ZoomIn>(app) && bound<quick_chat::CloseQuickChat>(app) &&
                               bound<files::CloseFile>(app) && bound<files::QuickOpen>(app) &&
                               bound<files::GoToSymbol>(app) && bound<files::FindInProject>(app) &&
                               app.global<gui::Keymap>().bindings().size() > 20,
                           "the keymap lacks the workspace's bindings");
         }},
        {"keys of the code editor",
         [](runtime::App& app) {
             // The editor binds its keys in a step of its own, so the workspace's bindings being
             // there says nothing about these.
             return unless(bound<editor::Newline>(app) && bound<editor::ShowCompletions>(app),
                           "the keymap lacks the code editor's bindings");
         }},
        {"keys of a pull request's files",
         [](runtime::App& app) {
             return unless(bound<pulls::NextFile>(app) && bound<pulls::PreviousFile>(app) &&
                               bound<pulls::ToggleViewedAndNext>(app),
                           "the keymap lacks the pull request page's bindings");
         }},
        {"keys of the devices tool",
         [](runtime::App& app) {
             return unless(bound<device_views::Back>(app) && bound<device_views::Home>(app) &&
                               bound<device_views::RecentApps>(app),
                           "the keymap lacks the devices tool's bindings");
         }},
        {"keys of a pull request's findings",
         [](runtime::App& app) {
             return unless(bound<pulls::NextFinding>(app) && bound<pulls::PreviousFinding>(app),
                           "the keymap lacks the findings tab's bindings");
         }},
        {"the schedule engine with its hooks, made at the main window's start",
         [](runtime::App& app) {
             // Two things are needed: the engine itself, and the callbacks it is given for
             // starting a run, telling of a change and forgetting file changes. The row looks at
             // their presence and starts no schedule.
             const auto* hooks = app.try_global<workspace::ScheduleEngine>();
             return unless(workspace::schedules::Automation::find(app) && hooks && hooks->start_run && hooks->changed &&
                               hooks->forget_file_changes,
                           "no schedule engine runs");
         }},
        {"the check of tracked files before a crash's temporary files go",
         [](runtime::App& app) {
             return unless(files::ProjectWatcher::has_tracked_names(app),
                           "the temporary files a crash left in a workspace are never removed");
         }},
        {"a network drive's folders left unwatched",
         [](runtime::App& app) {
             // A real folder inside the test's data folder plays the mounted drive, so the answer
             // cannot come from the path being absent.
             const std::filesystem::path mounted = store::data_dir() / "a drive";
             std::filesystem::create_directories(mounted);
             // The list of drives belongs to the whole process, so it is taken down first and put
             // back below; otherwise later rows would see a drive that is not there.
             const std::vector<remote::NetworkDrive> before = remote::drives();
             remote::set_drives({{.local = mounted.string(), .resolved = {}, .host = "files.example", .port = {},
                                  .remote = "/srv"}});
             // The question is about a folder below the mount that was not created, so the answer
             // has to come from the path and not from looking at the disk. For a real drive such a
             // look could block.
             const bool left = files::ProjectWatcher::leaves_unwatched(app, mounted / "project");
             remote::set_drives(before);
             // The second half keeps the rule from being too wide: the data folder, which contains
             // the mount, must still be watched.
             return unless(left && !files::ProjectWatcher::leaves_unwatched(app, store::data_dir()),
                           "a drive's folder would be walked and watched on the UI thread");
         }},
        {"the GitHub writes whose answer never came, kept in the store",
         [](runtime::App&) {
             // Asks the GitHub part whether its pending writes have a place in the store; no
             // request is sent.
             return unless(github::pending_writes_kept(),
                           "a write sent before a quit would be sent again without a look on GitHub");
         }},
        {"grammars",
         [](runtime::App& app) {
             // Three steps that can each be left out: the global, the registry inside it, and the
             // grammar texts built into the program, of which the JSON one is asked for.
             const auto* grammars = app.try_global<syntax::Grammars>();
             return unless(grammars && grammars->registry && syntax::bundled_grammar_text("source.json"),
                           "no bundled grammars");
         }},
        {"themes",
         [](runtime::App& app) {
             // The global alone could hold an empty list, so a built-in theme is also looked up by
             // its name.
             return unless(app.has_global<theme::Themes>() && theme::Themes::find(app, "Modern Dark"),
                           "the built-in themes are not registered");
         }},
        {"application state over the store",
         [](runtime::App& app) {
             // A query is run through the state's store and has to succeed. An empty list of
             // projects would do; a store that cannot be read would not.
             const auto* state = app.try_global<workspace::AppState>();
             return unless(state && store::list_projects(state->store()).has_value(), "no application state");
         }},
        {"rich copies and their notice window",
         [](runtime::App& app) {
             // The copying and the notice are separate: the notice needs a way to find the active
             // window, so the lookup has to hold a function and not just exist.
             const auto* lookup = app.try_global<ui::ActiveWindowLookup>();
             return unless(ui::rich_copy_started() && lookup && lookup->find, "copies carry no HTML or notice");
         }},
        {"window frames and the main window",
         [](runtime::App& app) {
             auto main = workspace::main_window(app);
             // The frame's title names the view in front.
             return unless(app.has_global<workspace::WindowFrames>() && main &&
                               main->window->title().endsWith(QStringLiteral("Quillmarch")),
                           "no main window");
         }},
        {"control methods of the program, the workspace and the themes",
         [](runtime::App& app) {
             return methods_missing(
                 app,
                 {"runs.ports", "runs.configs",    "runs.add",     "runs.remove",    "agent.event",   "app.ping",
                  "app.state",  "project.resolve", "app.open",     "app.quick_chat", "todo.list",     "todo.add",
                  "util.list",  "util.run",        "theme.list",   "theme.get",      "theme.preview", "theme.discard",
                  "theme.save", "theme.use",       "theme.delete", "theme.import"});
         }},
        {"the UI tests' control methods, the runner they record and replay through, and the recording's watch",
         [](runtime::App& app) {
             // The methods are asked first and reported by name, since the sentence below about
             // the runner would not tell which one is absent.
             std::string missing =
                 methods_missing(app, {"test.expect", "test.record", "test.save", "test.list", "test.run"});
             if (!missing.empty()) return missing;
             const auto* runner = app.try_global<uitest::TestRunner>();
             const auto* watch = app.try_global<uitest::RecordingWatch>();
             // The built-in browser asks it whether a password field takes a test's typing.
             const auto* typing = app.try_global<browser::PasswordTyping>();
             // Each callback is tested for itself because the globals can exist with empty
             // functions in them; calling such an empty function would throw.
             return unless(runner && runner->start_test_run && runner->begin_recording && runner->expect && watch &&
                               watch->changed && app.has_global<workspace::UiTestRecordings>() && typing &&
                               typing->who,
                           "the UI test runner is not installed");
         }},
        {"the device manager's control methods and the status bar's device item and menu",
         [](runtime::App& app) {
             const auto* menu = app.try_global<workspace::DeviceMenuItems>();
             const auto* items = app.try_global<workspace::StatusItems>();
             std::string missing =
                 methods_missing(app, {"device.list", "device.start_emulator", "device.screenshot", "device.ui",
                                       "device.tap", "device.swipe", "device.type", "device.key", "device.install",
                                       "device.launch", "device.front", "device.record", "device.logcat"});
             if (!missing.empty()) return missing;
             // A run follows the device's log from its start and tells it the app it started.
             const auto* runs = app.try_global<android_views::StartedAppWatch>();
             // The status item needs its own callback besides the menu's. The last two callbacks
             // of the watch belong together: one tells that a run began, the other which app it
             // started.
             return unless(menu && menu->fill && items && items->device && app.has_global<devices::DeviceStore>() &&
                               runs && runs->began && runs->started,
                           "no device item, menu, store or run watch");
         }},
        {"network drives and runs: the settings page, the status bar's items, the quit hook, the ssh folder",
         [](runtime::App& app) {
             const auto* dialogs = app.try_global<workspace::SettingsDialogs>();
             const auto* items = app.try_global<workspace::StatusItems>();
             // The runs' revision has to be still 0, as after a start in which no run
             // configuration was touched. A row placed before this one must therefore not raise
             // it.
             return unless(dialogs && dialogs->network_drives_view && dialogs->saved_drives &&
                               dialogs->open_network_drives && items && items->network_drive && items->ports &&
                               app.has_global<RemoteQuit>() && remote::ssh_folder() &&
                               runs::revision(app).read(app).value == 0,
                           "the network drives or runs are not wired");
         }},
        {"tasks and storage: the tasks' work and the settings' Storage page",
         [](runtime::App& app) {
             const auto* dialogs = app.try_global<workspace::SettingsDialogs>();
             const auto* work = app.try_global<workspace::TaskWork>();
             // Looks at the callbacks alone. Calling them would make branches and folders, for
             // which there is no repository here.
             return unless(dialogs && dialogs->storage_view && work && work->make_task && work->finish_task &&
                               work->is_branch_merged && work->setup_command && work->run_setup_terminal,
                           "the tasks or the storage page are not wired");
         }},
        {"the hooks that commands take as given: the schedule opener, pull-request fixes, the Chrome extension page",
         [](runtime::App& app) {
             const auto* opener = app.try_global<workspace::ScheduleOpener>();
             const auto* work = app.try_global<workspace::TaskWork>();
             const auto* dialogs = app.try_global<workspace::SettingsDialogs>();
             return unless(opener && opener->open_new_schedule && work && work->make_fix_task && dialogs &&
                               dialogs->chrome_extension_view,
                           "a command would do nothing: its hook is not installed");
         }},
        {"the control socket",
         [](runtime::App&) {
             // The file's presence is what is asked; the row does not connect to the control
             // socket.
             return unless(std::filesystem::exists(store::pipe_name_file("control")), "no control pipe file");
         }},
        {"the program's own file picker, a child of this program in its hidden mode",
         [](runtime::App& app) {
             // The picker is this same executable started with one argument, so what is compared
             // below is the argument list a child process would get.
             const auto own = gui::own_picker_program();
             // A request that is no JSON ends the mode before any dialog.
             const std::vector<std::string> asked{std::string(gui::picker_mode), "{"};
             // The dispatch runs in the test's own process. The lone brace reaches the picker's
             // mode and is refused there, which gives an exit with code 2 and proves the way to
             // the mode without a dialog.
             const Launch reached = dispatch(asked);
             // The arguments have to be the mode and nothing else. The kind is looked at together
             // with the code, since a 2 alone would not tell that the program was to exit.
             return unless(gui::services(app).paths && own &&
                               own->arguments == std::vector<std::string>{std::string(gui::picker_mode)} &&
                               reached.kind == Launch::Kind::Exit && reached.exit_code == 2,
                           "a picker shown where no portal answers would not start or not reach its mode");
         }},
        {"workspace start: installation, sidebar width, the status bar's later items",
         [](runtime::App& app) {
             const auto* width = app.try_global<workspace::SidebarWidth>();
             // The width is compared exactly, which is sound because 248 has an exact float value
             // and nothing was computed from it. It is the width a fresh data folder starts with,
             // so saving another width in the seed would fail this row.
             return unless(app.has_global<workspace::Installation>() && width && width->width == 248.0f &&
                               app.has_global<workspace::StatusItems>() && app.has_global<workspace::RailSources>(),
                           "the workspace's start did not run");
         }},
        {"the program's updates and the agents' version check",
         [](runtime::App& app) {
             const auto* items = app.try_global<workspace::StatusItems>();
             // The updater and the agents' record are separate globals, and the status bar shows
             // the second through a callback of its own; each of the three can be forgotten
             // without the others noticing.
             return unless(app.has_global<workspace::updates::Updater>() &&
                               app.has_global<workspace::agent_updates::AgentUpdates>() && items &&
                               items->agent_updates,
                           "no updater, agent update record or status bar item");
         }},
        {"app-wide actions",
         [](runtime::App& app) {
             // ZoomIn and CloseFile are asked here and in the row about keys as well: a key press
             // needs both the binding that names the action and a handler that takes it.
             return unless(app_handles<workspace::Quit>(app) && app_handles<workspace::QuickChat>(app) &&
                               app_handles<workspace::ZoomIn>(app) && app_handles<workspace::ChatWidthFull>(app) &&
                               app_handles<files::CloseFile>(app),
                           "an app-wide action has no handler");
         }},
        {"quick chat shortcut",
         [](runtime::App& app) {
             const auto* shortcut = app.try_global<workspace::QuickChatShortcut>();
             const auto* keys = app.try_global<workspace::HotKeys>();
             // A desktop without system-wide shortcuts is no failure as long as the program can
             // say why. So no service with a reason passes, a service passes, and no service
             // without a reason is the case that is reported.
             if (!keys || (!keys->service && keys->unavailable_reason.empty()))
                 return std::string("no system-wide keys, and no reason why");
             // Asked in both of the good cases: the shortcut has to have been applied and its
             // state noted even where the desktop offers no service.
             return unless(shortcut && shortcut->apply && app.has_global<workspace::QuickChatShortcutState>(),
                           "the shortcut was never applied");
         }},
        {"the Bridge: brought to the front by its action, its chats in the palette, the backdrop published",
         [](runtime::App& app) {
             const auto* palette = app.try_global<workspace::PaletteHooks>();
             if (!palette || !palette->live_chats) return std::string("the palette lists no Bridge chats");
             auto main = workspace::main_window(app);
             if (!main) return std::string("no main window");
             // The front view is copied before the action, since it is needed for putting the
             // window back afterwards.
             const workspace::FrontView before = main->workspace.read(app).front;
             const bool handled = main->window->dispatch_action(workspace::ShowWorkspacesView{});
             // The frame holds what was last drawn, so without this the search below would look at
             // the window from before the action.
             main->window->draw_frame();
             // Either element will do: the Bridge draws its columns when there is something to
             // show and another element when there is not, and the row does not depend on which it
             // is.
             const bool shown =
                 main->window->frame().find("bridge-columns") || main->window->frame().find("bridge-empty");
             // The rows after this one find the window as it was.
             main->workspace.update(app, [&](workspace::Workspace& w, runtime::Context<workspace::Workspace>& cx) {
                 workspace::show_front_view(w, before, *main->window, cx);
             });
             main->window->draw_frame();
             // Evaluated after the old view is back, so a failure here does not leave the Bridge
             // in front for the following rows.
             return unless(handled && shown && workspace::bridge::published_backdrop(app),
                           "ShowWorkspacesView brings no Bridge to the front, or no backdrop was published");
         }},
        {"the main window's inbox and the chat search",
         [](runtime::App& app) {
             const auto* refresh = app.try_global<workspace::InboxRefresh>();
             auto main = workspace::main_window(app);
             // The inbox is looked for in the window's workspace, and its refresh in a global.
             // They are reported apart because either one can be there without the other.
             if (!main || !main->workspace.read(app).inbox_view) return std::string("the main window has no inbox");
             if (!refresh || !refresh->reload) return std::string("no inbox refresh");
             // Dialogs are counted relative to what was open before, so the row asks for exactly
             // one more and does not depend on what other rows left.
             const std::size_t before = main->window->dialog_count();
             const bool handled = main->window->dispatch_action(workspace::SearchChats{});
             const bool opened = main->window->dialog_count() == before + 1;
             // Closed when it was opened and not otherwise, since the call takes the topmost
             // dialog and would hit one that belongs to somebody else.
             if (opened) main->window->close_top_dialog();
             return unless(handled && opened, "Ctrl+Shift+K opens no chat search");
         }},
        {"the welcome tour on ShowTour",
         [](runtime::App& app) {
             auto main = workspace::main_window(app);
             if (!main) return std::string("no main window");
             gui::Window& window = *main->window;
             const std::size_t before = window.dialog_count();
             const bool handled = window.dispatch_action(workspace::ShowTour{});
             window.draw_frame();
             // The order of the conditions matters: the counter's element is found before its text
             // is read, so a tour without a counter gives a failed row and not a null access.
             const bool opened = window.dialog_count() == before + 1 && window.frame().find("tour-counter") &&
                                 window.frame().text_of(*window.frame().find("tour-counter")) == "1 of 8";
             // Asks for the count again and not for opened: a tour that came up with the wrong
             // counter has to be closed as well, or it would cover the window for the next rows.
             if (window.dialog_count() > before) window.close_top_dialog();
             return unless(handled && opened, "ShowTour opens no tour of eight cards");
         }},
        {"attention loop",
         [](runtime::App& app) {
             const auto* attention = app.try_global<workspace::attention::Attention>();
             // The loop is a task that is meant to run as long as the program does, so one that is
             // no longer pending has ended and would report nothing more.
             return unless(attention && attention->loop.is_pending(), "no attention loop");
         }},
        {"the companion character, told what the agents do",
         [](runtime::App& app) {
             const auto* attention = app.try_global<workspace::attention::Attention>();
             if (!app.has_global<companion::GlobalCompanion>()) return std::string("no companion");
             // The companion being there is not enough: it learns of the agents through this
             // source of the attention pass, which is set separately.
             return unless(attention && attention->sources.companion_activity,
                           "the attention pass tells the companion nothing");
         }},
        {"workspace folders for the studio",
         [](runtime::App& app) {
             const auto* folders = app.try_global<WorkspaceFolders>();
             const std::filesystem::path folder = store::data_dir() / "a folder";
             std::filesystem::create_directories(folder);
             // Opening the project through the program's own store gives the folder an id, which
             // is what the lookup takes.
             auto project = store::open_project(workspace::AppState::global(app).store(), folder);
             if (!project) return project.error().with_causes();
             // The answer has to be a list with exactly this folder, so an additional folder fails
             // as much as an empty list.
             return unless(folders && folders->lookup &&
                               folders->lookup(project->id) == std::vector<std::filesystem::path>{folder},
                           "a workspace's folder is not found");
         }},
        {"the studio's control methods and its list of open documents",
         [](runtime::App& app) {
             std::string missing =
                 methods_missing(app, {"studio.list", "studio.get", "studio.edit", "studio.undo", "studio.export"});
             if (!missing.empty()) return missing;
             return unless(app.has_global<studio::StudioDocs>(), "no list of open studio documents");
         }},
        {"the studio's editing keys and its picture and video windows",
         [](runtime::App& app) {
             const auto* hosts = app.try_global<workspace::FileHosts>();
             // The keys and the window opener are installed separately: the keys act inside the
             // studio, while the opener is what the file views call to get there.
             return unless(bound<studio::Undo>(app) && bound<studio::Redo>(app) && bound<studio::SaveCopy>(app) &&
                               bound<studio::CopyImage>(app) && bound<studio::DeleteMark>(app) &&
                               bound<studio::Cancel>(app) && hosts && hosts->open_studio,
                           "the studio's keys are not bound, or \"Edit\" says the studio is not available");
         }},
        {"the video editor the studio window holds for a video",
         [](runtime::App& app) {
             const auto* videos = app.try_global<workspace::StudioVideoEditors>();
             if (!videos || !videos->open) return std::string("nothing opens a video in the studio window");
             // There is no such file, and still the refusal is expected to speak of its kind, so
             // the kind has to be judged before the file is opened. This also means that the row
             // needs no video.
             auto refused = videos->open("/no/such/notes.txt", std::nullopt, app);
             // The error is read after the result is known to be a refusal; asking a successful
             // result for its error would be wrong.
             return unless(
                 !refused && refused.error().message() == "The video editor opens videos only; this file is not one.",
                 "a file that is no video was taken for one");
         }},
        {"a file in a window of its own, and quitting asking the studio windows",
         [](runtime::App& app) {
             const auto* hosts = app.try_global<workspace::FileHosts>();
             const auto* quit = app.try_global<workspace::QuitCheck>();
             // The quit check is also called and has to allow quitting. That holds as long as no
             // earlier row left unsaved work behind, so this is the place where a row that does
             // not tidy up shows.
             return unless(hosts && hosts->open_file_window && quit && quit->may_quit && quit->may_quit(app),
                           "a file cannot open alone, or quitting does not ask the studio windows");
         }},
        {"quitting asking first about unsaved changes that have no kept copy",
         [](runtime::App& app) {
             const auto* quit = app.try_global<workspace::QuitCheck>();
             if (!quit || !quit->may_quit) return std::string("no quit check");
             // The kept copies' folder lies under a file, so no copy can be written.
             const std::filesystem::path folder = store::data_dir() / "unkept";
             std::filesystem::create_directories(folder);
             // An ordinary file, under which no folder can be made. This works for root too, where
             // taking away the write permission would not.
             std::ofstream(folder / "blocker") << "";
             std::ofstream(folder / "notes.txt") << "hello\n";
             // Shared, because the view keeps using it for as long as it lives; its folder is the
             // impossible one below the blocker.
             auto kept = std::make_shared<const documents::KeptCopies>(folder / "blocker" / "unsaved");
             // The view is made as an entity and put into no tab or window, so the quit check has
             // to find the document by other means than the visible panels.
             auto doc = app.new_entity<documents::FileView>([&](documents::FileView::Cx& cx) {
                 return documents::FileView(
                     cx, documents::DocumentOptions{.path = folder / "notes.txt", .home = documents::LoneFileFolder::of_file(folder / "notes.txt"), .kept = kept});
             });
             // One limit of 60 seconds serves the three waits of this row together. Each wait runs
             // the event loop itself, since the loading and the copying report back through it.
             QDeadlineTimer bound(60000);
             while (!doc.read(app).shows_text() && !bound.hasExpired()) QApplication::processEvents();
             // The insertion stands at offset 5, between the last letter and the line end, which
             // makes "hello!" out of "hello" and so a change that the file does not have.
             doc.read(app).editor().update(app, [](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& cx) {
                 (void)e.buffer().edit({editor::Splice{editor::Range{5, 5}, "!"}});
                 // The edit went straight to the buffer, past the editor's own typing, so the
                 // editor is asked here to pick it up and let the document know.
                 e.take_changes(cx);
             });
             while (!doc.read(app).unkept_reason() && !bound.hasExpired()) QApplication::processEvents();
             // Quitting too early would ask a document that still hopes for its copy. The reason
             // being set is the sign that the copying was tried and refused.
             if (!doc.read(app).unkept_reason()) return std::string("the copy that could not be kept was not told");
             // Nor can the keeper's file, beside the database or elsewhere:
             // where it can, the changes go to it and nothing is asked.
             const store::StoreHandle& db = workspace::AppState::global(app).store();
             // Remembers which paths were blocked, so that these and no others are freed at the
             // end. A keeper that has no folder here is passed over.
             std::vector<std::filesystem::path> blocked;
             for (const auto& keeper : {store::kept_beside_folder(db), store::kept_elsewhere_folder(db)})
                 if (keeper) {
                     // The folder has to go before a file can take its name. With the file in
                     // place nothing can be written below that path.
                     std::filesystem::remove_all(*keeper);
                     std::ofstream(*keeper) << "full";
                     blocked.push_back(*keeper);
                 }
             // A refusal is what shows that something has to be asked first. The program does not
             // quit in either case, since the check just answers.
             const bool asked = !quit->may_quit(app);
             gui::Window& window = *workspace::main_window(app)->window;
             // Draws and looks each time it is called, because the question may appear some turns
             // of the event loop after the check has answered.
             const auto shown = [&] {
                 window.draw_frame();
                 return window.frame().find("quit-unkept") != nullptr;
             };
             while (!shown() && !bound.hasExpired()) QApplication::processEvents();
             // Looked at once more after the loop, which can also have ended by its deadline.
             const bool was_shown = shown();
             if (was_shown) window.close_top_dialog();
             // Calls off the quit that the check began, so that later rows ask about quitting from
             // a fresh state.
             workspace::quit_cancelled(app);
             // The blocking files go whether the row passed or not, for the folders are needed
             // again by later work of the same program.
             for (const auto& keeper : blocked) std::filesystem::remove(keeper);
             return unless(asked && was_shown, "quitting does not ask about changes that would be lost");
         }},
        {"an ending nobody answers keeping the studio's unexported edits and the boards' refused changes",
         [](runtime::App& app) {
             const auto* keeps = app.try_global<workspace::UnansweredKeeps>();
             // At least two keepers, one for the studio's edits and one for the boards' changes; a
             // further one is welcome, so the count is a lower bound.
             return unless(keeps && keeps->keepers.size() >= 2,
                           "a signal or the display's loss would lose what the quit questions ask about");
         }},
        {"every ending keeping, as its keeping starts, the files' changes that no kept copy holds",
         [](runtime::App& app) {
             const auto* keeps = app.try_global<workspace::KeptAsTheKeepingStarts>();
             // These run when the keeping starts, apart from the keepers of the row before, so
             // having those does not make up for an empty list here.
             return unless(keeps && !keeps->keepers.empty(),
                           "an ending would lose a file's changes whose copy was refused or not written yet");
         }},
        {"quitting asking about a deck or board page that shows \"Not saved\"",
         [](runtime::App& app) {
             const auto* quit = app.try_global<workspace::QuitCheck>();
             if (!quit || !quit->may_quit) return std::string("no quit check");
             // A board window with an empty page inside: the question belongs to the window and
             // its closing, so no board and no web page is needed for it.
             auto opened = workspace::open_companion_window(app, gui::AnyView(app.new_entity<EmptyPage>()),
                                                            workspace::CompanionKind::Board, "Plan");
             if (!opened) return opened.error().with_causes();
             gui::Window& window = **opened;
             auto close = workspace::PageClose::install(window, [](runtime::App&) { return false; }, app);
             // Said here in place of the page, which would report it when a change of its could
             // not be saved.
             close->page_unsaved(true);
             // The window is read afterwards, since it is this call that puts the question into
             // it.
             const bool asked = !quit->may_quit(app);
             window.draw_frame();
             const bool shown = window.frame().find("quit-page-unsaved") != nullptr;
             if (shown) window.close_top_dialog();
             // Taken back before the window is closed, so that neither this closing nor a later
             // quit check asks about a change that does not exist.
             close->page_unsaved(false);
             (void)workspace::close_companion_window(window.id(), app);
             return unless(asked && shown, "quitting does not ask about a page's change that would be lost");
         }},
        {"quitting asking first about messages a chat has not sent",
         [](runtime::App& app) {
             const auto* quit = app.try_global<workspace::QuitCheck>();
             if (!quit || !quit->may_quit) return std::string("no quit check");
             const std::filesystem::path folder = store::data_dir() / "waiting words";
             std::filesystem::create_directories(folder);
             const store::StoreHandle& db = workspace::AppState::global(app).store();
             auto project = store::open_project(db, folder);
             if (!project) return project.error().with_causes();
             // The chat needs a stored row because its thread is made from one and is filed under
             // the row's id.
             auto row = store::create_session(db, project->id, "Waiting words", "claude");
             if (!row) return row.error().with_causes();
             // The same set of chats that the program uses for this workspace, so what is inserted
             // below is what the quit check looks through.
             auto chats = agent::ChatHub::workspace_chats_for(app, db, *project);
             // Made from the stored row and an empty history, so the thread has no messages until
             // one is queued below.
             auto thread = agent::ChatThread::from_stored(
                 app, agent::chat_services(app, db), agent::chat_spec_of(chats.read(app).info),
                 agent::ChatAgent::from(*agent::supported_agent("claude")), *row, agent::StoredChat{});
             thread.update(app, [](agent::ChatThread& t, agent::ChatThread::Cx& cx) {
                 // A restore holds the message back, with no agent started.
                 t.restore_checkpoint("no-such-checkpoint", std::nullopt, cx);
                 // Submitted while the restore is holding messages back, so it stays queued. The
                 // order matters: submitted first, it could have started an agent.
                 agent::QueuedPrompt waiting;
                 waiting.text = "later";
                 waiting.title = "later";
                 t.submit_message(std::move(waiting), nullptr, cx);
             });
             // The thread was made by hand, so it is put among the workspace's chats here; outside
             // of them no quit question would know of it.
             chats.update(app, [&](agent::WorkspaceChats& c, agent::WorkspaceChats::Cx& cx) {
                 c.insert(cx, row->id, thread);
             });
             const bool asked = !quit->may_quit(app);
             gui::Window& window = *workspace::main_window(app)->window;
             window.draw_frame();
             const bool shown = window.frame().find("quit-chats") != nullptr;
             if (shown) window.close_top_dialog();
             // Taken out again together with its waiting message, or each later quit check in this
             // program would ask about it.
             chats.update(app, [&](agent::WorkspaceChats& c, agent::WorkspaceChats::Cx& cx) {
                 c.forget_thread(cx, row->id);
             });
             return unless(asked && shown, "quitting does not ask about messages a chat has not sent");
         }},
        {"agents' requests pinning the folders of the workspace they name",
         [](runtime::App& app) {
             const std::filesystem::path folder = store::data_dir() / "pinned by a request";
             std::filesystem::create_directories(folder);
             auto project = store::open_project(workspace::AppState::global(app).store(), folder);
             if (!project) return project.error().with_causes();
             // Announces a request as the control registry does on its arrival, without running
             // the method. The workspace is named by the id in the parameters.
             control::ControlRegistry::notify_arrival("todo.list", base::Json{{"project_id", project->id}}, app);
             // The folder is moved away and a new one made under the old name. The path then
             // exists as before but leads to another folder, which a check of the path alone would
             // not notice.
             std::filesystem::rename(folder, store::data_dir() / "pinned, moved away");
             std::filesystem::create_directories(folder);
             const std::optional<platform::Root> held = platform::Root::held(folder);
             // Both are needed: a root must be held for this path, which shows that the request
             // pinned it, and that root must tell that the path now leads elsewhere.
             return unless(held && held->replaced(), "a request does not pin its workspace's folder");
         }},
        {"memory trim, asked for by released pictures",
         [](runtime::App& app) {
             const auto* release = app.try_global<ui::ReleaseHook>();
             const auto* trim = app.try_global<MemoryTrimHook>();
             // Everything that is called or read below is checked first, so an absent hook gives a
             // sentence and not a crash of the whole table.
             if (!release || !release->callback || !trim) return std::string("a hook is missing");
             // Called directly in place of releasing a real picture. What follows asks whether a
             // trim was scheduled and does not wait for it to run.
             release->callback(app);
             return unless(trim->pending(), "a release asked for no trim");
         }},
        {"agent connections",
         [](runtime::App& app) {
             const auto* starter = app.try_global<agent::ConnectionStarter>();
             return unless(starter && starter->start, "no connection starter");
         }},
        {"language servers, one manager a folder",
         [](runtime::App& app) {
             auto first = lsp::LanguageServers::for_root(app, store::data_dir());
             // The same folder spelled with a dot at the end. Two managers for it would start the
             // servers twice, so both spellings have to lead to one entity.
             auto again = lsp::LanguageServers::for_root(app, store::data_dir() / ".");
             if (!first || !again || *first != *again) return std::string("no language servers for a folder");
             // Laid out as the program's own GitHub copies are, with owner and repository, since
             // the place of the folder is what decides how many servers it may start.
             const std::filesystem::path clone = store::copies_location() / "github" / "owner" / "repo";
             std::filesystem::create_directories(clone);
             auto limited = lsp::LanguageServers::for_root(app, clone);
             // Both sides are asked: an ordinary folder may start all servers and the clone may
             // not. A limit that applied to both would pass the clone's half and break the other.
             return unless(first->read(app).all_servers() && limited && !limited->read(app).all_servers(),
                           "a clone of a GitHub repository may start every server");
         }},
        {"symbol search over the code index",
         [](runtime::App& app) {
             const auto* indexes = app.try_global<search::SymbolIndexes>();
             if (!indexes || !indexes->for_root) return std::string("no symbol indexes");
             // An index is asked for the data folder and has to exist; whether it already contains
             // symbols is not looked at.
             return unless(indexes->for_root(store::data_dir()) != nullptr, "a folder has no symbol index");
         }},
        {"the documents' outline, references and rename",
         [](runtime::App& app) {
             const auto* lists = app.try_global<documents::CodeLists>();
             // Three of these ask the language server and two show the lists. A list without its
             // source would open empty, so neither group is enough alone.
             return unless(lists && lists->server_outline && lists->server_references && lists->server_rename &&
                               lists->show_outline && lists->show_references,
                           "no outline and references lists");
         }},
        {"diagrams",
         [](runtime::App& app) {
             const auto* diagrams = app.try_global<agent::DiagramRenderer>();
             return unless(diagrams && diagrams->renderer, "no diagram renderer");
         }},
        {"Mermaid files drawn by the diagram renderer",
         [](runtime::App& app) {
             const auto* drawing = app.try_global<documents::DiagramDrawing>();
             return unless(drawing && drawing->draw, "no drawing of Mermaid files");
         }},
        {"chat services",
         [](runtime::App& app) {
             const auto& store = workspace::AppState::global(app).store();
             const agent::ChatServices services = agent::chat_services(app, store);
             if (!services.review_answers || !services.reviews) return std::string("no review readers for the chats");
             // A real answer block is given to the reader, with the fence name that it looks for.
             // Getting "Yes." back shows that the reader understands the form and is not just
             // present.
             const auto claim = services.review_answers->parse_claim(
                 "```json quillmarch-claim\n{\"agree\": true, \"reply\": \"Yes.\"}\n```");
             // The claim is tested before its reply is read. The other services are looked at for
             // presence only, as using them would need an agent.
             return unless(services.helper_program && services.own_files && services.release_images &&
                               app.has_global<agent::ChatServicesGlobal>() && claim && claim->reply == "Yes.",
                           "the chats get the store alone");
         }},
        {"agents in terminals and their hooks",
         [](runtime::App& app) {
             // Having the method and having the registry are two steps: the method could be
             // registered and find nobody to pass the event to.
             return unless(app.has_global<agent::TerminalAgents>() && methods_missing(app, {"agent.event"}).empty(),
                           "agent.event finds no registry of terminal agents");
         }},
        {"a chat's move into its agent's own program",
         [](runtime::App& app) {
             const auto* maker = app.try_global<workspace::CliFormMaker>();
             if (!maker || !maker->make) return std::string("the chat panels have no CLI form");
             const auto& root = workspace::main_window(app)->workspace.read(app);
             for (const auto& [id, screen] : root.screens) {
                 // The map can hold a workspace whose screen is not there, and such an entry has
                 // nothing to check.
                 if (!screen) continue;
                 const auto& shown = screen.read(app);
                 // The three are tested in this order because each is used to reach the next: the
                 // panel has to exist before it can be asked for its terminal host.
                 if (!shown.cli_form || !shown.chat_panel || !shown.chat_panel.read(app).terminal_host())
                     return std::string("a screen's chat panel cannot show its agent's terminal");
             }
             gui::Window& window = *workspace::main_window(app)->window;
             window.draw_frame();
             // The switch is looked for in the drawn window, since the form could be made for the
             // screen and still not be shown by the panel.
             return unless(window.frame().find("session-form-cli") != nullptr,
                           "the chat panel draws no Chat / CLI switch");
         }},
        {"a review card's pull request opened in the GitHub view",
         [](runtime::App& app) {
             const auto* opener = app.try_global<workspace::ReviewOpener>();
             return unless(opener && opener->open, "review cards say that opening reviews is not available");
         }},
        {"the agent a walkthrough names",
         [](runtime::App& app) {
             const auto* author = app.try_global<pulls::WalkthroughAuthor>();
             // The name is fetched as well, because an installed source that gives an empty name
             // would leave the view with nothing to show.
             return unless(author && author->name && !author->name(app).empty(), "the walkthrough view names no agent");
         }},
        {"installed-agent detection",
         [](runtime::App& app) {
             const auto* detection = app.try_global<agent::InstalledDetection>();
             return unless(detection && detection->store, "no detection with the store");
         }},
        {"Codex usage windows",
         [](runtime::App& app) { return unless(agent::codex_rate_table_started(app), "no reading started"); }},
        {"review prompts",
         [](runtime::App& app) {
             const auto* prompts = app.try_global<workspace::ReviewPrompts>();
             if (!prompts || !prompts->instructions || !prompts->learned_rules || !prompts->self_review_prompt)
                 return std::string("the self review is not available");
             // Put together from the pieces a real review uses, with the base branch main and one
             // made-up rule, so that the text below can be searched for each of them.
             const std::string prompt = prompts->self_review_prompt(workspace::review_scope("main", ""),
                                                                    prompts->instructions(), {"Retries are fine."}, "");
             // Each condition stands for one part: the scope at the start, the template's wording,
             // the given rule as a list item, and the block that the answer has to come in. The
             // repository asked for last has no rules, and that has to be an empty list and not a
             // failure.
             return unless(prompt.starts_with("Review the work not committed yet before it is pushed.") &&
                               prompt.find("careful senior engineer") != std::string::npos &&
                               prompt.find("- Retries are fine.") != std::string::npos &&
                               prompt.find("```json quillmarch-review") != std::string::npos &&
                               prompts->learned_rules("github.com", "o", "n").empty(),
                           "the prompt lacks the template, the rules or the answer form");
         }},
        {"terminal keys and clipboard",
         [](runtime::App& app) {
             const auto* clipboard = app.try_global<terminal::TerminalClipboard>();
             const auto bindings = app.global<gui::Keymap>().bindings();
             // Tests the concrete type of the action, so a copy bound with any values counts. A
             // binding without an action is passed over before it is looked into.
             const bool copy_bound = std::ranges::any_of(bindings, [](const gui::KeyBinding& b) {
                 return b.action && b.action->as<terminal::TerminalCopy>() != nullptr;
             });
             return unless(clipboard && clipboard->write && copy_bound,
                           "programs in terminals cannot reach the clipboard, or the terminal has no keys");
         }},
        {"the result pane's files tool",
         [](runtime::App& app) {
             const auto* makers = app.try_global<workspace::ToolPageMakers>();
             // The makers are kept one for each tool and can be empty one by one. The row asks for
             // the presence of this one and makes no page.
             return unless(makers && makers->files, "the files tool shows its not-available page");
         }},
        {"the result pane's changes tool",
         [](runtime::App& app) {
             const auto* makers = app.try_global<workspace::ToolPageMakers>();
             return unless(makers && makers->changes, "the changes tool shows its not-available page");
         }},
        {"the files tool's documents and their keys",
         [](runtime::App& app) {
             const auto* makers = app.try_global<workspace::ToolPageMakers>();
             // The maker opens the document and the key saves it; they come from different parts
             // of the start, so both are asked.
             return unless(makers && makers->files && bound<files::SaveFile>(app),
                           "files open nowhere, or a document cannot be saved from the keyboard");
         }},
        {"the files tool's tree and its keys",
         [](runtime::App& app) {
             return unless(
                 bound<files::RenameEntry>(app) && bound<files::OpenSelected>(app) && bound<kit::tree::SelectNext>(app),
                 "the tree's entries cannot be opened, renamed or walked from the keyboard");
         }},
        {"a file's history",
         [](runtime::App& app) {
             const auto* hosts = app.try_global<workspace::FileHosts>();
             return unless(hosts && hosts->file_history, "a file's history says it is not available");
         }},
        {"a file shown against a base text in its workspace's Files panel",
         [](runtime::App& app) {
             const auto* diffs = app.try_global<workspace::FilesPanelDiffs>();
             // The panel's diff is a global of its own, apart from the file hosts, so that a
             // request can reach the Files panel of the right workspace.
             return unless(diffs && diffs->show_diff, "a diff request says it is not available");
         }},
        {"the chats that made a change, named to the agent that explains it",
         [](runtime::App& app) {
             const auto* sources = app.try_global<workspace::explain::ExplainSources>();
             // The prompt has to be unset. With one set, the explanation would be asked with that
             // prompt and not with the one the reviews use, so here it is the presence that would
             // be the mistake.
             return unless(sources && sources->asked_records && !sources->prompt,
                           "an explanation names no chat, or does not ask with the review prompt");
         }},
        {"the result pane's pull-requests tool",
         [](runtime::App& app) {
             const auto* makers = app.try_global<workspace::ToolPageMakers>();
             return unless(makers && makers->pulls, "the pull-requests tool shows its not-available page");
         }},
        {"the result pane's terminals tool",
         [](runtime::App& app) {
             const auto* makers = app.try_global<workspace::ToolPageMakers>();
             const auto* hub = app.try_global<terminal::TerminalHub>();
             // The folder's name is compared and not its whole path, which differs with each run's
             // data folder. The hub without a folder could show terminals but not keep them.
             return unless(makers && makers->terminal && makers->terminals_kept && hub && hub->dir &&
                               hub->dir->filename() == "terminals",
                           "the terminals tool shows its not-available page, or kept terminals have no folder");
         }},
        {"review rounds", [](runtime::App& app) { return emits_its_changes<agent::ReviewRounds>(app); }},
        {"explanations", [](runtime::App& app) { return emits_its_changes<agent::Explanations>(app); }},
        {"parallel runs",
         [](runtime::App& app) {
             const auto* starter = app.try_global<workspace::parallel::RunStarter>();
             return unless(starter && starter->offered && starter->measure && starter->start,
                           "parallel runs are not available");
         }},
        {"task facts of the window's folders",
         [](runtime::App& app) {
             const auto* facts = app.try_global<workspace::task_facts::TaskFactsGlobal>();
             auto main = workspace::main_window(app);
             // The global holds a weak reference, so it can be upgraded only while somebody owns
             // the facts. The window's workspace is asked for them as well, since it is the one
             // that hands over its folders.
             return unless(facts && facts->facts.upgrade() && main->workspace.read(app).task_facts,
                           "the window hands no folders to the task facts");
         }},
        {"no key that the desktop keeps for itself", keys_the_desktop_takes},
        {"the title bar's command box, More menu and the shortcuts sheet",
         [](runtime::App& app) {
             gui::Window& window = *workspace::main_window(app)->window;
             window.draw_frame();
             // These four belong to the frame of the window and are drawn in whichever view is in
             // front, so no view has to be chosen first.
             if (!window.frame().find("open-command-palette") || !window.frame().find("more-menu") ||
                 !window.frame().find("app-menu") || !window.frame().find("view-rail"))
                 return std::string("the window has no command box, More button, app menu or rail");
             const std::size_t dialogs = window.dialog_count();
             window.dispatch_action(workspace::ShowShortcuts{});
             // Runs the loop before drawing, for a sheet that opens after the action has returned.
             QApplication::processEvents();
             window.draw_frame();
             // The first row of the first group is looked for, not just the dialog: a sheet
             // without a single shortcut would otherwise pass.
             const bool shown = window.dialog_count() == dialogs + 1 && window.frame().find("shortcuts-row-0-0");
             if (window.dialog_count() > dialogs) window.close_top_dialog();
             return unless(shown, "the keyboard shortcuts sheet does not open");
         }},
        {"the settings dialog",
         [](runtime::App& app) {
             const auto* dialogs = app.try_global<workspace::SettingsDialogs>();
             if (!dialogs || !dialogs->open_settings) return std::string("the settings say they are not available");
             gui::Window& window = *workspace::main_window(app)->window;
             // Opens the dialog through the action for one certain page, so that one step asks
             // both whether it opens and whether it opens at the right place.
             window.dispatch_action(workspace::OpenStorageSettings{});
             window.draw_frame();
             // The page is known here by the number in its element's name, 10 for Storage. If the
             // pages are numbered anew, this has to follow.
             const gui::FrameNode* storage = window.frame().find("settings-page-10");
             // The page's entry must be the selected one. The version element is looked for too,
             // as a sign that the dialog around the list was drawn.
             const bool opened = storage && storage->element->selected && window.frame().find("settings-version");
             window.close_top_dialog();
             return unless(opened, "opening the storage settings shows no settings dialog at Storage");
         }},
        {"the utilities dialog, from the Utilities action and each tool's palette entry",
         [](runtime::App& app) {
             const auto* palette = app.try_global<workspace::PaletteHooks>();
             // The number is exact, so a utility that is added or removed has to be counted here.
             // The size is read after the callback is known to be set.
             if (!palette || !palette->utility_tools || palette->utility_tools().size() != 26 || !palette->open_utility)
                 return std::string("the palette lists no utilities");
             gui::Window& window = *workspace::main_window(app)->window;
             // The count from before the first dialog. The steps below all compare with it, so
             // each must close its dialog before the next one opens.
             const std::size_t dialogs = window.dialog_count();
             window.dispatch_action(workspace::ShowUtilities{});
             window.draw_frame();
             const bool opened = window.dialog_count() == dialogs + 1 && window.frame().find("utilities-list");
             if (window.dialog_count() > dialogs) window.close_top_dialog();
             // Goes the way of a palette entry: it names the tool, so the dialog has to open at
             // that tool and not at the list's first.
             palette->open_utility(workspace::PaletteUtility{.tool = "ip", .argument = {}}, window, app);
             window.draw_frame();
             const gui::FrameNode* ip = window.frame().find("utility-ip");
             const bool chosen = ip && ip->element->selected;
             if (window.dialog_count() > dialogs) window.close_top_dialog();
             // The table tools have pages of their own.
             bool table_pages = true;
             // For these two an element of the tool's own page is looked for, since being selected
             // in the list says nothing about what is drawn beside it.
             for (const auto& [tool, element] : {std::pair{"csv", "csv-header"}, std::pair{"sqlite", "sqlite-path"}}) {
                 palette->open_utility(workspace::PaletteUtility{.tool = tool, .argument = {}}, window, app);
                 window.draw_frame();
                 // Once one page has failed the result stays false. The loop goes on all the same,
                 // so that the second dialog is opened and closed like the first.
                 table_pages = table_pages && window.frame().find(element);
                 if (window.dialog_count() > dialogs) window.close_top_dialog();
             }
             return unless(opened && chosen && table_pages,
                           "the utilities dialog does not open, or not at the tool picked");
         }},
        {"the settings' commands, run in the terminal of the workspace, brought in front",
         [](runtime::App& app) {
             const auto* dialogs = app.try_global<workspace::SettingsDialogs>();
             if (!dialogs || !dialogs->run_in_front_terminal)
                 return std::string("an agent's Install says to open a workspace first");
             auto main = workspace::main_window(app);
             // The Bridge is put in front on purpose. With the workspace already in front, the row
             // could not tell whether the command brings it there.
             main->workspace.update(app, [&](workspace::Workspace& w, runtime::Context<workspace::Workspace>& cx) {
                 workspace::show_front_view(w, workspace::FrontView::bridge(), *main->window, cx);
             });
             // The command is the shell's true, which does nothing and succeeds, so running it for
             // real leaves no trace.
             if (!dialogs->run_in_front_terminal("Install nothing", "true", *main->window, app))
                 return std::string("the workspace behind the Bridge did not take the command");
             // Read after the command, and empty while a view without a screen is in front; having
             // one shows that the workspace came forward.
             auto screen = main->workspace.read(app).front_screen();
             if (!screen) return std::string("the workspace did not come to the front for its terminal");
             const auto& terminals = screen.read(app).terminal_panel;
             // Counts the terminals and does not wait for the command to end, as its being given a
             // terminal is the question here.
             return unless(terminals && terminals->terminal_count(app) > 0, "no terminal runs the command");
         }},
        {"the commands of the file in front, wherever the keyboard is",
         [](runtime::App& app) {
             gui::Window& window = *workspace::main_window(app)->window;
             window.draw_frame();
             // No file is open at this point, so the action cannot save anything. It still has to
             // be taken by somebody, and the window has to say why nothing happened.
             const bool taken = window.dispatch_action(gui::AnyAction(files::SaveFile{}));
             window.draw_frame();
             const bool said = window.frame().find("no-file-in-front-message") != nullptr;
             // Taken away by its name, so that the message does not stand over the window in the
             // following rows.
             window.dismiss_notification("no-file-in-front");
             return unless(taken && said, "a save with no file in front is lost without a word");
         }},
        {"every command reached from a key, a menu or the palette's list", commands_out_of_reach},
        {"the command palette, from its action",
         [](runtime::App& app) {
             auto main = workspace::main_window(app);
             gui::Window& window = *main->window;
             const std::size_t before = window.dialog_count();
             window.dispatch_action(workspace::ToggleCommandPalette{});
             window.draw_frame();
             // Exactly one dialog more, and the palette's own element in it, so another dialog
             // opening on the same action would not pass.
             const bool open = window.dialog_count() == before + 1 && window.frame().find("command-palette");
             if (open) window.close_top_dialog();
             return unless(open, "Ctrl+K opens no palette");
         }},
        {"every hook installed, or waiting for its owner", hooks_not_installed},
        {"the work tools' hooks: a commit's checks, mention symbols, terminal agents' activity",
         [](runtime::App& app) {
             const auto* checks = app.try_global<workspace::head_watch::CommitChecksSource>();
             const auto* symbols = app.try_global<agent::MentionSymbolScan>();
             const auto* activity = app.try_global<workspace::WorkspaceActivity>();
             // Everything that is called below is tested here, since an empty callback would throw
             // and end the table before its remaining rows.
             if (!checks || !checks->read || !symbols || !symbols->scan || !activity || !activity->of ||
                 !activity->terminal_agents)
                 return std::string("a hook is missing");
             // A folder of its own and no workspace: the scan is given its folders as arguments
             // and needs nothing from the store.
             qm_test::TempDir folder;
             folder.write("src/lib.rs", "pub fn fetch_ball() {}\n");
             // The file is named relative to the folder, and the result has to name it in the same
             // way. The label belongs to the folder and does not appear in the expected path.
             const auto found = symbols->scan({{.label = "cat", .path = folder.path()}}, {"src/lib.rs"});
             return unless(found.size() == 1 && found[0].name == "fetch_ball" && found[0].path == "src/lib.rs" &&
                               found[0].line == 1 && activity->terminal_agents(app).empty(),
                           "mentions find no symbols in a folder's files");
         }},
        {"a chat's deletion and renaming through its workspace's chats",
         [](runtime::App& app) {
             const auto* ops = app.try_global<workspace::ChatOperations>();
             if (!ops || !ops->delete_chat || !ops->rename_chat) return std::string("the operations are missing");
             const auto& store = workspace::AppState::global(app).store();
             const store::Project project = chats_workspace(app);
             (void)agent::ChatHub::workspace_chats_for(app, store, project);
             // Written straight to the store, so the chat is known there and open nowhere, which
             // is the case these operations have to manage as well.
             auto stored = store::create_session(store, project.id, "Old name", "claude");
             if (!stored) return stored.error().with_causes();
             // Both answer through the writer lane, on the window's loop.
             const auto answer = [](runtime::Task<base::Result<void>> task) {
                 // Ten seconds for each of the two answers. The events are run while waiting,
                 // since the answer arrives on this thread's loop and would not come if it just
                 // slept.
                 QDeadlineTimer bound(10'000);
                 while (!task.is_ready() && !bound.hasExpired()) QApplication::processEvents();
                 auto taken = task.is_ready() ? task.take() : std::nullopt;
                 // A task that was not ready in time becomes an error like any other, so the
                 // callers need to look at one kind of result.
                 return taken ? std::move(*taken) : base::Result<void>(base::fail("no answer within 10 s"));
             };
             if (auto renamed = answer(ops->rename_chat(app, project.id, stored->id, "New name")); !renamed)
                 return renamed.error().with_causes();
             const auto row = store::get_session(store, stored->id);
             // Two levels are tested: the query has to have worked, and it has to have found a
             // row. The title is compared after both.
             const bool renamed = row && *row && (*row)->title == "New name";
             if (auto deleted = answer(ops->delete_chat(app, project.id, stored->id)); !deleted)
                 return deleted.error().with_causes();
             const auto gone = store::get_session(store, stored->id);
             // The same two levels with the second turned round: the query has worked and found
             // nothing. A failed query must not pass for a deleted chat.
             return unless(renamed && gone && !*gone, "the stored chat was not renamed and deleted");
         }},
        {"chat activity counts",
         [](runtime::App& app) {
             const auto& store = workspace::AppState::global(app).store();
             const store::Project project = chats_workspace(app);
             auto chats = agent::ChatHub::workspace_chats_for(app, store, project);
             chats.update(app, [](agent::WorkspaceChats& c, agent::WorkspaceChats::Cx& cx) {
                 // Says that a chat is being prepared, with no agent and no thread behind it. This
                 // is the shortest way to a running count that is not 0.
                 c.set_starting(cx, agent::StartingChat{.title = "Plan", .step = ""});
             });
             const auto summary = workspace::activity_summary(app, project.id);
             // Taken back after the summary was read and before the row answers, so that the
             // made-up chat does not count in what follows.
             chats.update(app, [](agent::WorkspaceChats& c, agent::WorkspaceChats::Cx& cx) {
                 c.set_starting(cx, std::nullopt);
             });
             // Exactly one, so the row also relies on no other chat of this workspace running by
             // now.
             return unless(summary.running == 1, "a chat being got ready does not count");
         }},
        {"agent notices reload the screen's chats",
         [](runtime::App& app) {
             const auto& store = workspace::AppState::global(app).store();
             const store::Project project = chats_workspace(app);
             // Stored without the screen being told, as when a chat comes from outside the main
             // window. The screen's own list is then out of date until the notice is worked
             // through.
             auto stored = store::create_session(store, project.id, "From the quick chat", "claude");
             if (!stored) return stored.error().with_causes();
             workspace::post_agent_notice(app, project.id);
             auto main = workspace::main_window(app);
             // The notice is only left for the window to find; the refresh is what picks it up,
             // and it is called here directly in place of waiting for the next one.
             main->workspace.update(app, [&](workspace::Workspace& root, runtime::Context<workspace::Workspace>& cx) {
                 root.refresh(*main->window, cx);
             });
             const auto& sessions = *main->workspace.read(app).screens.at(project.id).read(app).sessions;
             // Looked for by id, not by title or by the length of the list, since other rows may
             // have left chats in the same workspace.
             return unless(std::ranges::any_of(sessions, [&](const store::Session& s) { return s.id == stored->id; }),
                           "the screen does not list the new chat");
         }},
        {"the result pane's runs tool",
         [](runtime::App& app) {
             const auto* makers = app.try_global<workspace::ToolPageMakers>();
             // These tools have no field of their own among the makers and are kept in a map by
             // their tab; a tab without an entry has no page.
             return unless(makers && makers->others.contains(workspace::ContextTab::Runs),
                           "the runs tool shows its not-available page");
         }},
        {"the result pane's devices tool",
         [](runtime::App& app) {
             const auto* makers = app.try_global<workspace::ToolPageMakers>();
             return unless(makers && makers->others.contains(workspace::ContextTab::Devices),
                           "the devices tool shows its not-available page");
         }},
        {"the result pane's Logcat tool",
         [](runtime::App& app) {
             const auto* makers = app.try_global<workspace::ToolPageMakers>();
             return unless(makers && makers->others.contains(workspace::ContextTab::Logcat),
                           "the Logcat tool shows its not-available page");
         }},
        {"the result pane's Tests tool",
         [](runtime::App& app) {
             const auto* makers = app.try_global<workspace::ToolPageMakers>();
             return unless(makers && makers->others.contains(workspace::ContextTab::Tests),
                           "the Tests tool shows its not-available page");
         }},
        {"the windows' desktop file name, the file manager's entry",
         [](runtime::App&) {
             // This name is how a desktop matches a window with its desktop entry and so with its
             // icon, and it has to be spelled as the entry's file name without its ending.
             return unless(QGuiApplication::desktopFileName() == "quillmarch",
                           "the windows carry no desktop file name");
         }},
        {"the artifact hub with its library read and the workspace's host part",
         [](runtime::App& app) {
             auto entity = artifacts::Hub::artifacts_entity(app);
             const auto host = artifacts::Hub::global(app);
             // The hub can exist before the workspace has given it its host part, so the four
             // callbacks are asked for besides the two objects.
             return unless(
                 entity && host && host->trash && host->open_in_browser && host->project && host->show_in_browser,
                 "the hub or its host part is missing");
         }},
        {"the artifact server behind the hub and its four control methods",
         [](runtime::App& app) {
             auto entity = artifacts::Hub::artifacts_entity(app);
             if (!entity) return std::string("no artifact hub");
             const auto& servers = entity->read(app).handles().servers;
             // The handle is held as a general type, so the cast tells whether the real server
             // stands behind it and not some other implementation or none.
             if (!std::dynamic_pointer_cast<artifacts::Servers>(servers))
                 return std::string("nothing serves artifacts");
             for (const char* method : {"artifacts.guide", "artifacts.list", "artifacts.publish", "artifacts.data"})
                 if (!control::ControlRegistry::global(app).find(method)) return std::string(method) + " is missing";
             return std::string();
         }},
        {"the deck page kind and its writing guide",
         [](runtime::App& app) {
             auto entity = artifacts::Hub::artifacts_entity(app);
             if (!entity) return std::string("no artifact hub");
             const auto& kinds = entity->read(app).handles().kinds;
             // Found under the name the artifacts carry and then cast, so a different kind
             // registered under the same name is reported as well.
             if (!kinds || !std::dynamic_pointer_cast<slides::DeckKind>(kinds->find("slides")))
                 return std::string("no page kind serves decks");
             const auto* installed = app.try_global<slides::InstalledDeckKind>();
             // The kind has to be told when the theme changes. What keeps that up is stored beside
             // the kind, so it is asked for separately.
             if (!installed || !installed->kind || !installed->theme_changed)
                 return std::string("the deck kind does not follow the theme");
             return unless(control::ControlRegistry::global(app).find("deck.guide") != nullptr,
                           "deck.guide is missing");
         }},
        {"the hub of decks, the agents' deck methods and its ways in",
         [](runtime::App& app) {
             auto decks = slides_views::Decks::global(app);
             if (!decks) return std::string("the hub of decks did not start");
             const auto* installed = app.try_global<slides::InstalledDeckKind>();
             // The same object is required and not just the same type: a second kind would serve
             // the decks while the hub listens to one that nobody uses.
             if (!installed || decks->read(app).kind() != installed->kind)
                 return std::string("the hub hears another deck kind than the one that serves decks");
             // Windows to draw in and an opener for visible windows are given to the hub in
             // separate steps, so each has its own sentence.
             if (!decks->read(app).has_windows()) return std::string("the hub has no windows to draw decks in");
             if (!decks->read(app).has_window_opener()) return std::string("the hub opens no deck windows");
             for (const char* method : {"deck.comments", "deck.import", "deck.create", "deck.list", "deck.look"})
                 if (!control::ControlRegistry::global(app).find(method)) return std::string(method) + " is missing";
             if (!control::ControlRegistry::global(app).find("deck.export"))
                 return std::string("deck.export is missing");
             if (!artifacts::Hub::kind("slides", app)) return std::string("the Artifacts view offers no Slides");
             const auto* hosts = app.try_global<workspace::FileHosts>();
             return unless(hosts && hosts->import_deck, "\"Open as Slides\" makes no deck");
         }},
        {"the whiteboards: their page kind, hub, methods and ways in",
         [](runtime::App& app) {
             auto entity = artifacts::Hub::artifacts_entity(app);
             if (!entity) return std::string("no artifact hub");
             const auto& kinds = entity->read(app).handles().kinds;
             // The list of kinds itself may be absent, which gives the same null as a whiteboard
             // kind that is not found or is of another type.
             auto kind = kinds ? std::dynamic_pointer_cast<boards::BoardKind>(kinds->find("whiteboard")) : nullptr;
             if (!kind) return std::string("no page kind serves whiteboards");
             auto hub = boards::Boards::global(app);
             if (!hub) return std::string("the boards hub did not start");
             // As with the decks, the hub has to hold the very object that serves the pages, for
             // the events of one do not reach the other.
             if (hub->read(app).kind() != kind) return std::string("the boards hub hears another board kind");
             for (const char* method : {"board.guide", "board.look", "board.create", "board.list"})
                 if (!control::ControlRegistry::global(app).find(method)) return std::string(method) + " is missing";
             if (!artifacts::Hub::kind("whiteboard", app))
                 return std::string("the Artifacts view offers no Whiteboard");
             // This is the workspace's own type and not the hub of the same name above: the chats
             // use it to read what is selected and to take over changes made by hand.
             const auto* service = app.try_global<workspace::Boards>();
             return unless(service && service->selection && service->take_hand_edit,
                           "the board chats cannot read the boards' selections");
         }},
        {"the web views' storage folder",
         [](runtime::App&) {
             // The first start of this run set it: later ones keep it.
             const auto folder = webview::data_folder();
             // The last part of the path is compared, since the folder can belong to the data
             // folder of an earlier start in the same process, which is not the present one.
             return unless(folder && folder->filename() == "webview",
                           "the web views have no storage folder in the data folder");
         }},
        {"the link to the user's Chrome, its methods and the popup's chats",
         [](runtime::App& app) {
             auto chrome = browser::agent_chrome(app);
             if (!chrome) return std::string("no link to Chrome");
             // A link that could not be set up carries its reason, and that reason is the row's
             // answer, which says more than that it failed.
             if (std::holds_alternative<browser::BridgeFailed>(chrome->read(app).browser))
                 return std::get<browser::BridgeFailed>(chrome->read(app).browser).text;
             const auto* attention = app.try_global<workspace::attention::Attention>();
             // The popup gets its news through the attention pass, so the link can be up and the
             // popup still show nothing when this source is not set.
             if (!attention || !attention->sources.chrome_status)
                 return std::string("the attention pass tells the popup nothing");
             return methods_missing(app, {"browser.preference", "chrome.tabs", "chrome.downloads", "chrome.workflows",
                                          "chrome.run_workflow", "chrome.site_tools"});
         }},
        {"the workspace's hooks for what the user sends from Chrome, the popup's chats and recorded workflows",
         [](runtime::App& app) {
             auto chrome = browser::agent_chrome(app);
             if (!chrome) return std::string("no link to Chrome");
             const auto& hooks = chrome->read(app).hooks;
             // Three separate ways from Chrome into the workspace: what the user sends, a chat to
             // be opened and a recorded workflow. Each would fail for itself.
             return unless(hooks && hooks->send && hooks->open_chat && hooks->workflow,
                           "sending from Chrome answers that Quillmarch is still starting, or the popup's chats do "
                           "not open");
         }},
        {"the page actions on both browsers",
         [](runtime::App& app) {
             return methods_missing(
                 app, {"browser.open",        "browser.screenshot", "browser.click",    "browser.type",
                       "browser.press",       "browser.scroll",     "browser.emulate",  "browser.clear_cache",
                       "browser.clear_sites", "browser.text",       "browser.evaluate", "browser.snapshot",
                       "browser.where",       "browser.logs",       "chrome.open",      "chrome.history",
                       "chrome.snapshot",     "chrome.screenshot",  "chrome.click",     "chrome.hover",
                       "chrome.drag",         "chrome.type",        "chrome.select",    "chrome.press",
                       "chrome.scroll",       "chrome.wait",        "chrome.memory",    "chrome.evaluate",
                       "chrome.dialog",       "chrome.upload"});
         }},
        {"the agents' developer tools on a shared tab, and its mocked requests",
         [](runtime::App& app) {
             auto chrome = browser::agent_chrome(app);
             if (!chrome) return std::string("no link to Chrome");
             // A request that is held back for mocking waits for an answer, so the page would hang
             // without this handler even with all the methods below registered.
             if (!chrome->read(app).request_paused) return std::string("held-back requests are never answered");
             return methods_missing(app, {"chrome.performance", "chrome.audit", "chrome.emulate", "chrome.mock",
                                          "chrome.errors", "chrome.request", "chrome.console", "chrome.network"});
         }},
        {"the built-in browsers and the Browser tool",
         [](runtime::App& app) {
             const auto* makers = app.try_global<workspace::ToolPageMakers>();
             const auto* hub = app.try_global<browser::BrowserHub>();
             const auto* removal = app.try_global<workspace::WorkspaceRemovalHooks>();
             // The maker draws the page, the hub's hook brings a browser into view, and the
             // removal hook lets it go with its workspace. The last one is easily forgotten, as
             // nothing shows its absence until a workspace is removed.
             return unless(makers && makers->browser && hub && hub->reveal_hook && removal && removal->released,
                           "the Browser tool shows its not-available page, or no browser is shown or closed");
         }},
        {"the companion windows: the board window's kind with its hub's events, and the share dialog",
         [](runtime::App& app) {
             auto board = workspace::artifact_window_kind("whiteboard", app);
             // Opening, finding the open window and following a moved folder are all needed.
             // Without the last one, the window would keep working on the old path.
             if (!board || !board->open || !board->window_of || !board->folder_moved)
                 return std::string("boards open in no window of their own");
             const auto* kinds = app.try_global<workspace::ArtifactWindowKinds>();
             if (!kinds || kinds->events.empty()) return std::string("nothing hears the boards hub's open and made");
             const auto host = artifacts::Hub::global(app);
             // Compared with the functions themselves, so that it is not enough for some handler
             // to be set: one that replaced these would leave the windows alone.
             if (!host || host->artifact_removed != &workspace::before_artifact_delete ||
                 host->folder_moved != &workspace::artifact_folder_moved)
                 return std::string("a deleted or moved artifact leaves its window and chats behind");
             const auto* share = app.try_global<workspace::ShareDialogs>();
             return unless(share && share->open, "\"Share on your network\" in a board window does nothing");
         }},
        {"the artifacts view in front",
         [](runtime::App& app) {
             const auto* front = app.try_global<workspace::ArtifactsFront>();
             if (!front || !front->render) return std::string("the Artifacts item says the view is not available");
             gui::Window& window = *workspace::main_window(app)->window;
             // Rendered by a direct call without bringing the view to the front, so nothing has to
             // be put back afterwards.
             const gui::Element shown = front->render(window, app);
             // With a hub the result is a view of its own; any other kind of element is taken as
             // the sign that there was no hub to draw from.
             if (shown.node()->kind != gui::ElementKind::View) return std::string("the artifacts view has no hub");
             const auto* rail = app.try_global<workspace::RailSources>();
             // The source is asked and has to say no, for nothing has been shared in this run.
             return unless(rail && rail->artifacts_open_to_network && !rail->artifacts_open_to_network(app),
                           "the rail cannot tell whether an artifact is shared");
         }},
    };
    // Returned by reference to the one table, so the callers must not change it or keep it beyond
    // the process.
    return table;
}

TEST(StartUpWiring, every_global_service_and_hook_the_start_installs_is_there_and_answers) {
    // Nothing is seeded: the table describes what a start over an empty data folder brings by
    // itself.
    testing::start_and_check([](const store::StoreHandle&) {},
                             [](runtime::App& app) {
                                 // EXPECT and not ASSERT, so that one failing row leaves the
                                 // others to be asked. The empty text on the right is the answer
                                 // of a row that found nothing wrong.
                                 for (const Row& row : rows()) EXPECT_EQ(row.check(app), "") << row.name;
                             });
}

// What the last quit kept beside the database, refused by a lock, is stored
// by the start once the database takes it, and its files go: the chats'
// turns and the forms' typed text alike, and what a full disk sent to the
// runtime folder instead.
TEST(StartUpWiring, the_start_stores_the_chats_and_the_typed_text_the_last_quit_kept_beside_the_database) {
    // These live outside the two callbacks because the seed fills them and the check reads them
    // after the start.
    std::int64_t chat = 0;
    std::filesystem::path folder;
    std::filesystem::path elsewhere;
    qm_test::TempDir work;
    testing::start_and_check(
        [&](const store::StoreHandle& store) {
            // The folder is not assumed to exist: it is normally made when something is kept, and
            // here files are put into it by hand.
            folder = *agent::kept_chats_folder(store);
            std::filesystem::create_directories(folder);
            // A file as the quit would leave it: a mark that says what it is, then the settings by
            // name with the value each is to get. After the start the setting "issues.new.kept"
            // has to hold the inner object.
            std::ofstream(folder / "typed-1-1-1.json")
                << R"({"kept":"quillmarch typed text","typed":{"issues.new.kept":{"title":"typed under the lock"}}})";
            // The second place, used when the disk with the database is full. A different setting
            // is kept there, so that the two files can be told apart in the store.
            elsewhere = *store::kept_elsewhere_folder(store);
            std::filesystem::create_directories(elsewhere);
            std::ofstream(elsewhere / "typed-2-1-1.json")
                << R"({"kept":"quillmarch typed text","typed":{"issues.new.full":{"title":"typed on a full disk"}}})";
            auto project = store::open_project(store, work.path());
            ASSERT_TRUE(project) << project.error().with_causes();
            auto row = store::create_session(store, project->id, "Kept at the quit", "claude");
            ASSERT_TRUE(row) << row.error().with_causes();
            // The id is carried to the check, since the chat's messages are read by it after the
            // start.
            chat = row->id;
            agent::KeptChat kept;
            kept.chat = chat;
            // One message that the database does not have yet. The session row above is there, so
            // what is to be seen later is just the message being added.
            kept.changes.added.push_back(
                store::NewMessage{"user", R"({"entry":"user","text":"said under the lock","attachments":[]})"});
            // The program's own function writes this file, unlike the two typed ones, so its form
            // cannot drift away from what the start reads.
            ASSERT_TRUE(agent::keep_chat(store, kept));
            folder = *agent::kept_chats_folder(store);
        },
        [&](runtime::App& app) {
            const store::StoreHandle& store = app.global<workspace::AppState>().store();
            // Exactly one message: none means not stored yet, and two would mean that the file was
            // stored twice.
            const auto stored = [&] {
                auto rows = store::messages_of_session(store, chat);
                return rows && rows->size() == 1;
            };
            // One limit of 60 seconds for all the waits of this check. The storing goes on after
            // the start has returned, so the events are run until each result is there.
            QDeadlineTimer bound(60000);
            while (!stored() && !bound.hasExpired()) QApplication::processEvents();
            // An ASSERT, since the typed text and the files are not worth waiting for if the chat
            // did not arrive.
            ASSERT_TRUE(stored());
            const auto typed_stored = [&] {
                // Compares the value's text, so the object has to come through unchanged. A
                // setting that does not exist yet simply compares as different, and the wait goes
                // on.
                return store::get_setting(store, "issues.new.kept") == R"({"title":"typed under the lock"})";
            };
            while (!typed_stored() && !bound.hasExpired()) QApplication::processEvents();
            EXPECT_TRUE(typed_stored()) << store::get_setting(store, "issues.new.kept").value_or("nothing");
            const auto full_stored = [&] {
                return store::get_setting(store, "issues.new.full") == R"({"title":"typed on a full disk"})";
            };
            while (!full_stored() && !bound.hasExpired()) QApplication::processEvents();
            EXPECT_TRUE(full_stored()) << store::get_setting(store, "issues.new.full").value_or("nothing");
            std::error_code ec;
            // With the error code, a folder that is gone gives an empty walk and the distance 0,
            // so this accepts an empty folder and an absent one. The next line asks for the
            // second.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere, ec), {}), 0)
                << "moved beside the database";
            EXPECT_FALSE(std::filesystem::exists(elsewhere)) << "emptied, so removed";
            // Counts what is left, and gives 0 also when the folder itself is gone. It is waited
            // for, because a file may be removed only after its content is safely in the database.
            const auto files_left = [&] {
                std::error_code ec;
                return std::distance(std::filesystem::directory_iterator(folder, ec),
                                     std::filesystem::directory_iterator());
            };
            while (files_left() > 0 && !bound.hasExpired()) QApplication::processEvents();
            EXPECT_EQ(files_left(), 0) << "the file goes once the chat is stored";
        });
}

// The studio edits the last ending nobody answered kept, a picture's and a
// video's, open again at the start in their windows, unexported.
TEST(StartUpWiring, the_start_opens_the_studio_edits_the_last_ending_kept_again_unexported) {
    qm_test::TempDir files;
    // The paths are fixed outside the callbacks, as the seed writes the files and the check looks
    // the windows up by the same paths.
    const std::filesystem::path picture = files.path() / "shot.png";
    const std::filesystem::path video = files.path() / "clip.avi";
    std::ofstream(video, std::ios::binary) << qm_test::tiny_avi();
    studio::ImageEdit resized;
    // Half of the 8 by 6 picture that the seed writes, so the edit is a real change and keeps the
    // proportions.
    resized.resize = studio::Size{.width = 4, .height = 3};
    studio::VideoEdit muted;
    muted.mute = true;
    // Builds one kept entry. The path goes in as base64 of its bytes, since a file name on Linux
    // need not be valid UTF-8 and JSON text has to be. The entry is itself JSON text, stored as a
    // string in the outer object.
    const auto kept = [](const std::filesystem::path& path, bool is_picture, const base::Json& edit) {
        return base::to_json_text(base::Json{{"path", base::base64_encode(std::string_view(path.native()))},
                                             {"picture", is_picture},
                                             {"workspace", nullptr},
                                             {"edit", edit}});
    };
    testing::start_and_check(
        [&](const store::StoreHandle& store) {
            std::ofstream(picture, std::ios::binary)
                << *studio::encode_picture(studio::Picture(8, 6), studio::Format::Png, 85, false);
            // Both entries stand in one setting under keys of their own, so the start has to go
            // through all of them and not stop at the first.
            ASSERT_TRUE(store::set_setting(
                store, workspace::studio_window::kept_edits_key,
                base::Json{{"1", kept(picture, true, resized.to_json())}, {"2", kept(video, false, muted.to_json())}}));
        },
        [&](runtime::App& app) {
            const auto* windows = app.try_global<workspace::studio_window::StudioWindows>();
            ASSERT_TRUE(windows);
            // Finds the window's view by the file's path, brought to the same form the registry
            // uses as its key. The registry's reference is weak, so a closed window gives the same
            // empty result as one that was not opened.
            const auto view_of = [&](const std::filesystem::path& path) {
                auto entry = windows->by_path.find(
                    workspace::studio_window::StudioWindows::key(workspace::studio_window::canonical_or_given(path)));
                return entry == windows->by_path.end() ? runtime::Entity<workspace::studio_window::StudioWindow>{}
                                                       : entry->second.view.upgrade();
            };
            auto shot = view_of(picture);
            auto clip = view_of(video);
            // Both have to be there before either is looked into, as the lines below read through
            // them without asking again.
            ASSERT_TRUE(shot && clip) << "both windows open again";
            // The editor is one of several kinds, and asking for the wrong one throws. This line
            // thereby also tells that the picture was opened as a picture.
            const auto& image = std::get<workspace::studio_window::StudioWindow::Image>(shot.read(app).editor());
            // The whole edit is compared, so a window that opened on the right file and lost the
            // resizing would fail here.
            EXPECT_EQ(image.editor.read(app).document().read(app).edit(), resized);
            const auto& moving = std::get<workspace::StudioVideoEditor>(clip.read(app).editor());
            // The video's edit is reached through its own editor type, and the muting has to be
            // the one change in it.
            EXPECT_EQ(moving.document(app).read(app).edit(), muted);
            // The edits must still count as unsaved. Were they taken for exported, the windows
            // could be closed without a question and the work would be gone.
            EXPECT_TRUE(shot.read(app).has_unsaved_changes(app) && clip.read(app).has_unsaved_changes(app))
                << "still not exported";
            const store::StoreHandle& store = app.global<workspace::AppState>().store();
            // Once the windows hold the edits, the kept entries have to be gone, or the next start
            // would open them again.
            EXPECT_TRUE(store::kept_typed(store, workspace::studio_window::kept_edits_key).empty());
        });
}

// A file's changes that had no kept copy when the last ending came, kept
// by it in the settings, each under its own key or, as an older version kept
// them, all under one: the start makes them the files' copies again, which
// the files' tabs show as after any other ending, and forgets them. One whose
// copy still cannot be written stays, under a key of its own.
TEST(StartUpWiring, the_start_makes_the_changes_the_last_ending_kept_without_a_copy_their_files_copy_again) {
    qm_test::TempDir files;
    // Two documents, since the check tells the two ways of keeping apart by which file's text
    // arrives.
    const std::filesystem::path notes = files.path() / "notes.txt";
    const std::filesystem::path todo = files.path() / "todo.txt";
    const std::filesystem::path copies = files.path() / "copies";
    // A file stands where the copies' folder of the last one would go.
    const std::filesystem::path blocked = files.path() / "full" / "copies";
    std::ofstream(notes) << "hello\n";
    std::ofstream(todo) << "milk\n";
    // A file named as the parent of the blocked folder, so making that folder fails for root as
    // well.
    std::ofstream(files.path() / "full") << "";
    // An entry as the ending writes it: which file, in which folder its copy belongs, and the
    // text. Each can name a different folder, which is how one of them is made to fail below.
    const auto kept = [](const std::filesystem::path& path, const std::filesystem::path& folder,
                         const std::string& text) {
        // Paths are turned into base64 from their native bytes, so that names that are not valid
        // UTF-8 survive in the JSON.
        const auto b64 = [](const std::filesystem::path& p) {
            return base::base64_encode(std::string_view(p.native()));
        };
        return base::to_json_text(base::Json{{"path", b64(path)}, {"folder", b64(folder)}, {"text", text}});
    };
    // The shape of a key for one document: the common prefix and a part that differs for each. Its
    // value matters below, where the remaining entry must not have it.
    const std::string own_key = std::string(workspace::unkept_document_prefix) + "0123456789abcdef";
    testing::start_and_check(
        [&](const store::StoreHandle& store) {
            // The older form with two entries under one key, both for the same file. The first can
            // be made a copy, the second cannot, because its folder lies below an ordinary file.
            ASSERT_TRUE(store::set_setting(
                store, workspace::unkept_documents_key,
                base::Json{{"1", kept(notes, copies, "hello!\n")}, {"2", kept(notes, blocked, "hello?\n")}}));
            // The present form, one key for one document, with the entry in a fixed field.
            ASSERT_TRUE(store::set_setting(
                store, own_key,
                base::Json{{std::string(workspace::unkept_document_field), kept(todo, copies, "eggs\n")}}));
        },
        [&](runtime::App& app) {
            // Read from the disk through a new object over the same folder, so it is the written
            // copy that is seen. There is no wait: the copies have to be there when the start has
            // returned.
            EXPECT_EQ(documents::KeptCopies(copies).read(notes), "hello!\n");
            EXPECT_EQ(documents::KeptCopies(copies).read(todo), "eggs\n");
            const store::StoreHandle& store = app.global<workspace::AppState>().store();
            // The shared key must be empty even though one of its entries could not be made a
            // copy; that entry has to have moved first.
            EXPECT_TRUE(store::kept_typed(store, workspace::unkept_documents_key).empty());
            const store::TypedFields left = workspace::kept_unkept_documents(store);
            // Three were kept and two became copies, so one is left. An ASSERT, since the next
            // lines read the first element.
            ASSERT_EQ(left.size(), 1u);
            // The text is searched for and not the whole entry compared, as the paths in it depend
            // on the temporary folder.
            EXPECT_NE(left.begin()->second.find("hello?"), std::string::npos) << left.begin()->second;
            // The key of the other document was used up by its copy, so finding it here would mean
            // that the wrong entry was left.
            EXPECT_NE(left.begin()->first, own_key);
        });
}

// A database the program may only read is said at the start, in the main
// window; one it may write says nothing.
TEST(StartUpWiring, a_database_opened_for_reading_only_is_said_in_the_main_window) {
    // Gives the words of the message, or an empty text when it is not drawn, so that both starts
    // below can be asked in the same way.
    const auto said = [](runtime::App& app) {
        gui::Window& window = *workspace::main_window(app)->window;
        window.draw_frame();
        const gui::FrameNode* message = window.frame().find("read-only-database-message");
        return message ? window.frame().text_of(*message) : std::string();
    };
    // The case without the message comes first and shows that its words do come from the read-only
    // state and not from each start.
    testing::start_and_check([](const store::StoreHandle&) {},
                             [&](runtime::App& app) { EXPECT_EQ(said(app), "") << "a writable database"; });
    testing::start_and_check(
        [](const store::StoreHandle&) {},
        [&](runtime::App& app) {
            const std::string words = said(app);
            // The beginning and the reason are tested apart, because what stands between them is
            // left open here.
            EXPECT_TRUE(words.starts_with("Quillmarch opened its database ")) << words;
            EXPECT_NE(words.find("for reading only: nothing you change is saved"), std::string::npos) << words;
        },
        testing::DatabaseFile::ReadOnly);
}

// A fresh data folder shows the first tour over the main window; once every
// card was gone through, a start shows nothing.
TEST(StartUpWiring, the_first_start_shows_the_welcome_tour_and_a_later_one_does_not) {
    // The variable that suppresses the tour is set before the seed runs, so the seed is the place
    // to take it away. It is set again for the next start, and the second one has to do the same.
    testing::start_and_check([](const store::StoreHandle&) { ::unsetenv("QUILLMARCH_NO_TOUR"); },
                             [](runtime::App& app) {
                                 gui::Window& window = *workspace::main_window(app)->window;
                                 window.draw_frame();
                                 // Exactly one dialog, and an ASSERT, since the following lines
                                 // look into the tour's elements.
                                 ASSERT_EQ(window.dialog_count(), 1u);
                                 const gui::FrameNode* header = window.frame().find("tour-header");
                                 ASSERT_TRUE(header);
                                 EXPECT_EQ(window.frame().text_of(*header), "Welcome to Quillmarch");
                                 // The first card of eight. The number changes with the cards,
                                 // here and in the table's row about ShowTour.
                                 EXPECT_EQ(window.frame().text_of(*window.frame().find("tour-counter")), "1 of 8");
                             });
    testing::start_and_check(
        [](const store::StoreHandle& store) {
            ::unsetenv("QUILLMARCH_NO_TOUR");
            // Written before the start, as a user who has seen the cards would have it. The
            // variable is gone here as well, so it is this setting that has to keep the tour away.
            ASSERT_TRUE(store::set_setting(store, "tour.seen",
                                           base::Json::parse(R"(["agents","places","preview","tests","review",
                                                                "artifacts","whiteboard","studio","everyday"])")));
        },
        [](runtime::App& app) { EXPECT_EQ(workspace::main_window(app)->window->dialog_count(), 0u); });
}

// A page whose maker the start forgot would draw an empty page in place of
// the tool that the workspace was left showing.
TEST(StartUpWiring, the_main_window_opens_on_the_saved_tool_of_the_last_workspace) {
    struct Case {
        const char* tool;
        const char* page;  // an element that only the tool's own page draws
    };
    // Each tool gets a start and folders of its own, so the second does not inherit an open page
    // from the first. The trace names the tool when an expectation fails.
    for (const Case c : {Case{"files", "files-search-box"}, Case{"terminal", "terminal-panel"}}) {
        SCOPED_TRACE(c.tool);
        qm_test::TempDir folder;
        folder.write("README.md", "# A project\n");
        testing::start_and_check(
            [&](const store::StoreHandle& store) {
                auto project = store::open_project(store, folder.path());
                ASSERT_TRUE(project) << project.error().with_causes();
                // The workspace was left with this tool chosen and the pane open. With the pane
                // closed the page would not be drawn, and the check would have nothing to find.
                ASSERT_TRUE(
                    store::save_ui_state(store, project->id, {.context_tab = c.tool, .context_panel_open = true}));
                // Both settings are needed: the first says which workspace to return to, the
                // second that a workspace and not another view stands in front.
                ASSERT_TRUE(store::set_setting(store, "workspace.last_project", base::Json(project->id)));
                ASSERT_TRUE(store::set_setting(store, "workspace.front_view", base::Json("workspace")));
            },
            [&](runtime::App& app) {
                gui::Window& window = *workspace::main_window(app)->window;
                // The placeholder is asked for as well as the page, so that a failure tells
                // whether the maker was absent or the page was drawn differently. The window was
                // already drawn once before the check is called.
                EXPECT_EQ(window.frame().find("tool-not-available"), nullptr);
                EXPECT_NE(window.frame().find(c.page), nullptr);
            });
    }
}

// A file that no workspace holds, given on the command line, opens alone in
// its own window, in front.
TEST(StartUpWiring, a_file_of_no_workspace_on_the_command_line_opens_alone) {
    qm_test::TempDir loose;
    loose.write("notes/plan.md", "# Plan\n");
    // The folder is not registered as a workspace, which is what makes this a file of none.
    const std::filesystem::path plan = loose.path() / "notes" / "plan.md";
    testing::start_and_check([](const store::StoreHandle&) {},
                             [&](runtime::App& app) {
                                 const auto* lone = app.try_global<workspace::file_window::LoneFileWindows>();
                                 ASSERT_TRUE(lone);
                                 // The windows are filed by the file's path, brought to a key by
                                 // the registry's own function, so the test does not depend on the
                                 // form of that key.
                                 auto it = lone->windows.find(workspace::file_window::LoneFileWindows::key(plan));
                                 ASSERT_NE(it, lone->windows.end());
                                 // The entry holds the window's id and not the window, so the
                                 // window has to be looked up and may turn out to be gone.
                                 gui::Window* window = workspace::find_companion_window(it->second.window_id);
                                 ASSERT_TRUE(window);
                                 EXPECT_EQ(window->title(), "plan.md");
                                 // A start over an empty folder has one workspace for the chats. A
                                 // second would mean that the file's folder had been opened as a
                                 // project.
                                 EXPECT_EQ(workspace::main_window(app)->workspace.read(app).workspaces.size(), 1u)
                                     << "only the Chats workspace: the file's folder became none";
                             },
                             {plan.string()});
}

// The status bar names the device in use: the one selected while it is
// connected, else the first; with no device it shows no item.
TEST(StartUpWiring, the_status_bar_names_the_device_in_use) {
    testing::start_and_check(
        [](const store::StoreHandle&) {},
        [](runtime::App& app) {
            gui::Window& window = *workspace::main_window(app)->window;
            // A manager filled by hand, so the result does not depend on the devices connected to
            // the machine that runs the tests. It replaces the global that the status bar reads.
            auto manager = app.new_entity<devices::DeviceManager>([] { return devices::DeviceManager{}; });
            app.set_global(devices::DeviceManagerGlobal{manager});
            // The bar is drawn again with the next change of the root view; the
            // manager's own changes redraw it from then on.
            window.redraw();
            // Draws first, so each call sees the state after the last change. The made-up text for
            // no item cannot be mistaken for a device's name.
            const auto shown = [&]() -> std::string {
                window.draw_frame();
                const gui::FrameNode* item = window.frame().find("status-device");
                return item ? window.frame().text_of(*item) : "<none>";
            };
            EXPECT_EQ(shown(), "<none>");
            struct Case {
                std::optional<std::string> selected;
                std::string shown;
            };
            // The three cases over the same two devices: no selection gives the first, the serial
            // R58M gives the phone, and a serial that is not connected falls back to the first.
            for (const Case& c :
                 {Case{std::nullopt, "Pixel 7 Pro"}, Case{"R58M", "Galaxy S21"}, Case{"gone-away", "Pixel 7 Pro"}}) {
                manager.update(app, [&](devices::DeviceManager& m, runtime::Context<devices::DeviceManager>& cx) {
                    devices::Device emulator, phone;
                    emulator.serial = "emulator-5554";
                    // Both devices are in the same state, so neither is passed over for it and the
                    // selection alone decides.
                    emulator.state = phone.state = "device";
                    // The underscores are part of the emulator's name and are expected to be shown
                    // as spaces, hence "Pixel 7 Pro" in the cases above.
                    emulator.name = "Pixel_7_Pro";
                    emulator.emulator = true;
                    phone.serial = "R58M";
                    phone.name = "Galaxy S21";
                    m.devices = {emulator, phone};
                    m.selected = c.selected;
                    // The fields were changed directly, so the observers have to be told; without
                    // this the bar would not be drawn anew and would show the case before.
                    cx.notify();
                });
                EXPECT_EQ(shown(), c.shown) << c.selected.value_or("no selection");
            }
        });
}

// A built-in browser that keeps the addresses it is asked to show.
struct BrowserStandIn {
    gui::Element render(gui::Window&, runtime::Context<BrowserStandIn>&) { return gui::div().id("browser-stand-in"); }
};
// Implements the page that the Browser tool expects and starts no web engine. The addresses are
// kept in the order they arrive, so that a second opening would be seen.
struct RecordingBrowser final : workspace::BrowserPage {
    explicit RecordingBrowser(runtime::Entity<BrowserStandIn> drawn) : drawn(std::move(drawn)) {}
    runtime::Entity<BrowserStandIn> drawn;
    std::vector<std::string> shown;
    void set_visibility(workspace::PageVisibility, runtime::App&) override {}
    // The drawn element is an entity of its own, because a view has to refer to one; it is held
    // here as long as the page lives.
    gui::AnyView view() const override { return gui::AnyView(drawn); }
    void open_url(const std::string& url, gui::Window&, runtime::App&) override { shown.push_back(url); }
};

// Starts the program with one workspace of a folder and checks it.
void start_in_a_workspace(const std::function<void(runtime::App&, std::int64_t)>& check) {
    // Declared outside the callbacks, so the folder still exists while the program runs over it.
    qm_test::TempDir folder;
    std::int64_t project_id = 0;
    testing::start_and_check(
        [&](const store::StoreHandle& store) {
            auto project = store::open_project(store, folder.path());
            ASSERT_TRUE(project) << project.error().with_causes();
            // The id exists once the seed has run. The check is therefore given it through the
            // wrapper below, which reads the variable after the start.
            project_id = project->id;
        },
        [&](runtime::App& app) { check(app, project_id); });
}

TEST(StartUpWiring, an_artifact_opens_in_the_built_in_browser_of_its_workspace_beside_the_chat) {
    start_in_a_workspace([](runtime::App& app, std::int64_t project_id) {
        auto browser = std::make_shared<RecordingBrowser>(app.new_entity<BrowserStandIn>());
        app.update_global<workspace::ToolPageMakers>([&](workspace::ToolPageMakers& makers) {
            // The page maker is replaced once the program has started and before the artifact is
            // opened, so the page made for it is this one. The same object is returned for each
            // call, which lets the test read what it was asked to show.
            makers.browser = [browser](const workspace::PageContext&, gui::Window&, runtime::App&) { return browser; };
        });
        const auto host = artifacts::Hub::global(app);
        ASSERT_TRUE(host && host->open_in_browser);
        gui::Window& window = *workspace::main_window(app)->window;
        // Called as the Artifacts view would call it, with the workspace named by its id. The page
        // may come up later, so the address is waited for.
        host->open_in_browser(project_id, "http://127.0.0.1:4100/", window, app);
        QDeadlineTimer bound(60000);
        while (browser->shown.empty() && !bound.hasExpired()) QApplication::processEvents();
        // One address, and unchanged: opening the page twice would fail as well as opening
        // another.
        EXPECT_EQ(browser->shown, std::vector<std::string>{"http://127.0.0.1:4100/"});
    });
}

TEST(StartUpWiring, new_whiteboard_makes_a_board_and_opens_it_in_its_window_beside_a_chat) {
    // The board's page starts the web engine, whose sandbox refuses to start as root.
    qm_test::change_environment(webview::web_engine_environment());
    start_in_a_workspace([](runtime::App& app, std::int64_t) {
        gui::Window& window = *workspace::main_window(app)->window;
        EXPECT_TRUE(window.dispatch_action(workspace::NewWhiteboard{}));
        // Looks the window up afresh on each call, because the registry may not exist yet and a
        // pointer into its map is good only until the map changes.
        auto opened = [&]() -> const workspace::board_window::BoardWindows::Open* {
            const auto* registry = workspace::board_window::find_board_windows(app);
            return registry && !registry->windows.empty() ? &registry->windows.begin()->second : nullptr;
        };
        QDeadlineTimer bound(60000);
        while (!opened() && !bound.hasExpired()) QApplication::processEvents();
        auto entity = artifacts::Hub::artifacts_entity(app);
        ASSERT_TRUE(entity);
        // Found under the name that a board gets when it was given none.
        const artifacts::Artifact* board = entity->read(app).find("Untitled board");
        ASSERT_TRUE(board);
        EXPECT_EQ(board->manifest.kind, "whiteboard");
        // The manifest names no source, as the board was made empty by the action and not from
        // something else.
        EXPECT_FALSE(board->manifest.source);
        // The board's content has to be on the disk already and not just in the window, so that
        // closing it loses nothing.
        EXPECT_TRUE(std::filesystem::is_regular_file(board->folder / "site" / "board.json"));
        ASSERT_TRUE(opened());
        gui::Window* shown = workspace::find_companion_window(opened()->window_id);
        // An id can outlive its window, so the window is tested before its title is read.
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->title(), QString::fromUtf8("Untitled board \u2014 Whiteboard"));
        auto view = opened()->view.upgrade();
        ASSERT_TRUE(view);
        EXPECT_TRUE(view.read(app).chat) << "the board opens beside a chat";
        // Closed while the program still runs, so that its page is not left for the general
        // closing at the end.
        shown->close();
    });
}

TEST(StartUpWiring, a_published_artifact_is_pictured_by_the_built_in_browser_once_its_page_has_loaded) {
    start_in_a_workspace([](runtime::App& app, std::int64_t project_id) {
        // Shared with the handlers, since they stay in the registry and hold it for as long as
        // they are registered there.
        auto calls = std::make_shared<std::vector<std::string>>();
        // Makes a method that notes its name and parameters and then gives a fixed answer. The
        // answer comes from a spawned task, as a deferred method has to reply later and not within
        // the call.
        auto stand_in = [calls](std::string name, base::Json answer) {
            return control::deferred_handler([calls, name, answer](base::Json params, runtime::App& app) {
                calls->push_back(name + " " + base::to_json_text(params));
                return app.spawn([answer]() -> control::MethodReply { co_return answer; });
            });
        };
        // Registered under the name that the start has already given to the real method, so that
        // the calls end up here.
        control::ControlRegistry::register_method(app, "browser.open", control::MethodKind::Deferred,
                                                  stand_in("open", base::Json::object()));
        base::Json image = base::Json::object();
        // The bytes only begin like a PNG and are no picture. They are passed through and not
        // decoded; base64 is needed because the first byte is not valid UTF-8 on its own.
        image["data"] = base::base64_encode(std::string_view("\x89PNG picture"));
        image["mimeType"] = "image/png";
        base::Json shot = base::Json::object();
        shot["images"] = base::Json::array({image});
        control::ControlRegistry::register_method(app, "browser.screenshot", control::MethodKind::Deferred,
                                                  stand_in("screenshot", shot));
        const auto host = artifacts::Hub::global(app);
        ASSERT_TRUE(host && host->show_in_browser);
        // Asks for the picture and runs the events until it is there. After the deadline the task
        // has nothing to take, so an empty result means no answer and is different from an error.
        auto show = [&] {
            runtime::Task<base::Result<std::string>> picture =
                host->show_in_browser(project_id, "http://127.0.0.1:4100/", app);
            QDeadlineTimer bound(60000);
            while (!picture.is_ready() && !bound.hasExpired()) QApplication::processEvents();
            return picture.take();
        };
        auto taken = show();
        // Two levels: whether there was an answer at all, and whether the answer is a picture. The
        // message tells the two apart.
        ASSERT_TRUE(taken && *taken) << (taken ? taken->error().with_causes() : "no answer");
        EXPECT_EQ(**taken, "\x89PNG picture");
        const std::string id = std::to_string(project_id);
        // The whole list is compared, so the order is fixed too: the page is opened first and
        // pictured after that. The text includes the order of the parameters, and both calls have
        // to be quiet.
        EXPECT_EQ(*calls, (std::vector<std::string>{
                              "open {\"project_id\":" + id + ",\"url\":\"http://127.0.0.1:4100/\",\"quiet\":true}",
                              "screenshot {\"project_id\":" + id + ",\"quiet\":true}"}));

        // A browser that answers without a picture is said so, not taken for an empty one.
        control::ControlRegistry::register_method(app, "browser.screenshot", control::MethodKind::Deferred,
                                                  stand_in("screenshot", base::Json::object()));
        auto missing = show();
        // Here an answer is wanted and it has to be an error; running into the deadline would not
        // do.
        ASSERT_TRUE(missing && !*missing);
        // The second answer is an object without any images, and the words say that this was the
        // browser's doing.
        EXPECT_EQ(missing->error().with_causes(), "the built-in browser gave no picture of the page");
    });
}

}  // namespace
}  // namespace app
