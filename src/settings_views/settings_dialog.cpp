/*
 * Opens the settings as a modal dialog and builds its pages. Opening makes a `SettingsDialog` with
 * one lazy cell for each hosted view, then gives the dialog layer a body closure that shares
 * ownership of it. Each run of that closure makes the page list again, and a page's groups are
 * made when the settings component asks for them. The hosted views reach the rest of the program
 * through closures that run an install command, open a file or look up the store. Installing
 * places the opener in an application global, beside the page constructors that the hooked cells
 * read.
 */
#include "settings_views/settings_dialog.h"

#include <algorithm>

#include "agent/setup/installed.h"
#include "agent/setup_views/agents_view.h"
#include "agent/setup_views/tools_view.h"
#include "base/log.h"
#include "base/program_version.h"
#include "gui/input.h"
#include "kit/dialog.h"
#include "kit/theme.h"
#include "platform/folders.h"
#include "pull_views/accounts_view.h"
#include "pull_views/templates_view.h"
#include "pulls/accounts_page.h"
#include "pulls/templates_page.h"
#include "settings_views/pages.h"
#include "workspace/app/settings_values.h"
#include "workspace/app_state.h"
#include "workspace/root/open_paths.h"
#include "workspace/screen/screen_buttons.h"

namespace settings_views {

namespace {

using Constructor = LazyPageView::Constructor;

const store::StoreHandle& store_of(const runtime::App& app) { return workspace::AppState::global(app).store(); }

// The agents' install buttons run the install command in a terminal of the
// workspace in front, where the user sees it.
agent::InstallAgent install_in_terminal(const workspace::SettingsOpening& opening) {
    // The closure takes its own copy of `run_command`, because the opening is moved into the
    // `SettingsDialog` once the cells are made.
    return [run = opening.run_command](const agent::SupportedAgent& supported, gui::Window& window, runtime::App& app) {
        // Nothing happens when the opening brought no way to run commands, or when the agent has
        // no Unix install command.
        if (run && !supported.install_unix.empty())
            run("Install " + std::string(supported.name), std::string(supported.install_unix), window, app);
    };
}

// A file that the tools page names opens in a workspace once the settings
// have closed.
agent::OpenToolFile open_after_closing(std::shared_ptr<std::uint64_t> dialog) {
    // The number is shared rather than copied because this closure is made before the dialog is
    // open: it is 0 at that point and `open_settings_dialog` fills it in later. A copy of the
    // value would stay 0 and the dialog would not be closed.
    return [dialog](std::filesystem::path file, gui::Window& window, runtime::App& app) {
        if (*dialog) window.close_dialog(*dialog);
        // The dialog has been told to close by now, so a failure is logged rather than shown on
        // the page.
        if (auto opened = workspace::open_paths(app, {file.string()}); !opened)
            QM_WARN("opening the file failed: {}", opened.error().with_causes());
    };
}

// Reads one page constructor out of the installed `SettingsDialogs`; the member pointer chooses
// which. The result is a copy taken while the dialog is being opened, so a constructor installed
// later counts from the next opening. Without that global the cell gets an empty constructor.
Constructor hooked(const runtime::App& app,
                   std::function<gui::AnyView(gui::Window&, runtime::App&)> workspace::SettingsDialogs::*field) {
    const auto* dialogs = app.try_global<workspace::SettingsDialogs>();
    return dialogs ? dialogs->*field : Constructor{};
}

std::array<std::shared_ptr<LazyPageView>, hosted_page_count> make_cells(const workspace::SettingsOpening& opening,
                                                                        std::shared_ptr<std::uint64_t> dialog,
                                                                        const runtime::App& app) {
    auto cell = [](Constructor make) { return std::make_shared<LazyPageView>(std::move(make)); };
    Constructor agents =
        LazyPageView::of<agent::AgentsView>([install = install_in_terminal(opening)](gui::Window&, runtime::App& app) {
            // The store is looked up through the `app` passed when the view is made, so the
            // constructor holds no reference to the one given to `make_cells`.
            return agent::AgentsView::create(app, {.store = store_of(app), .install = install});
        });
    Constructor tools = LazyPageView::of<agent::ToolsView>(
        [open = open_after_closing(std::move(dialog))](gui::Window&, runtime::App& app) {
            return agent::ToolsView::create(
                app, {.store = store_of(app), .project = std::nullopt, .on_open = open, .home = platform::home_dir()});
        });
    Constructor accounts = LazyPageView::of<pull_views::AccountsView>([](gui::Window&, runtime::App& app) {
        return pull_views::AccountsView::create(app, pulls::AccountsPage::create(app, store_of(app)));
    });
    Constructor templates = LazyPageView::of<pull_views::TemplatesView>([](gui::Window&, runtime::App& app) {
        return pull_views::TemplatesView::create(app, pulls::TemplatesPage::create(app, store_of(app)));
    });
    // The order must be that of `HostedPage`, because `SettingsDialog::view` and `cell` use the
    // enumerator as the index: `GitHub` is 3, so the accounts cell stands fourth. Swapping two
    // entries still compiles but shows the wrong view.
    return {cell(std::move(agents)),
            cell(std::move(tools)),
            cell(hooked(app, &workspace::SettingsDialogs::chrome_extension_view)),
            cell(std::move(accounts)),
            cell(std::move(templates)),
            cell(hooked(app, &workspace::SettingsDialogs::network_drives_view)),
            cell(hooked(app, &workspace::SettingsDialogs::storage_view))};
}

}  // namespace

std::string_view program_version() { return base::program_version(); }

// The numbers are indexes into `sources` in `settings_pages`, counted from 0: "Network drives" is
// the tenth entry, hence 9. Adding, removing or moving a page there means changing them here, and
// the compiler does not notice a mismatch.
std::size_t start_position(workspace::SettingsStart start) {
    switch (start) {
        case workspace::SettingsStart::First:
            return 0;
        case workspace::SettingsStart::ChromeExtension:
            return 6;
        case workspace::SettingsStart::GitHub:
            return 7;
        case workspace::SettingsStart::Storage:
            return 10;
        case workspace::SettingsStart::NetworkDrives:
            return 9;
    }
    // A value that no case names starts at the first page.
    return 0;
}

// With a 16 px rem, a window 1200 px wide gives min(1120, 960) = 960. Below 80 px the result is
// negative, so the dialog's `fit_width` raises it to 0.
float settings_width(const gui::Window& window) {
    return std::min(static_cast<float>(window.viewport_size().width()) - 80.0f, 60.0f * window.rem_size());
}

// With a 16 px rem, a window 900 px high gives min(780, 680) = 680. Below 120 px the result is
// negative, and `render_settings` raises it to 0.
float settings_height(const gui::Window& window) {
    return std::min(static_cast<float>(window.viewport_size().height()) - 120.0f, 42.5f * window.rem_size());
}

std::vector<kit::SettingsPage> settings_pages(SettingsDialog& dialog, gui::Window& window, runtime::App& app) {
    struct Source {
        const char* title;
        const char* icon;
        Groups (*build)(SettingsDialog&, gui::Window&, runtime::App&);
    };
    // The position in this table is the page's number in the side list, which `start_position`
    // repeats.
    static constexpr Source sources[] = {
        {"Appearance", "icons/palette.svg", appearance_page},
        {"Editor", "icons/file-code.svg", editor_page},
        {"Terminal", "icons/terminal.svg", terminal_page},
        {"Chat", "icons/message-square.svg", chat_page},
        {"Agents", "icons/bot.svg", agents_page},
        {"MCP & skills", "icons/plug.svg", tools_page},
        {"Chrome extension", "icons/globe.svg", chrome_extension_page},
        {"GitHub", "icons/git-pull-request.svg", github_page},
        {"Review templates", "icons/scroll-text.svg", templates_page},
        {"Network drives", "icons/server.svg", network_drives_page},
        {"Storage", "icons/hard-drive.svg", storage_page},
        {"Features", "icons/layout-grid.svg", features_page},
        {"Companion", "icons/sticker.svg", companion_page},
        {"Shortcuts", "icons/keyboard.svg", shortcuts_page},
        {"About", "icons/info.svg", about_page},
    };
    std::vector<kit::SettingsPage> pages;
    pages.reserve(std::size(sources));
    // The closures refer to the dialog, window and app without owning them, so the list must not
    // be kept beyond the draw. `build` is copied because `source` ends with each turn of the loop.
    for (const Source& source : sources)
        pages.push_back({.title = source.title,
                         .icon = QString::fromUtf8(source.icon),
                         .make_groups = [&dialog, &window, &app, build = source.build] {
                             Groups groups = build(dialog, window, app);
                             // A row whose change the store refused says so under its title.
                             for (kit::SettingsGroup& group : groups)
                                 for (kit::SettingsRow& row : group.rows)
                                     if (!row.error && !row.title.empty())
                                         row.error = [title = row.title](runtime::App& a) {
                                             // The title is also the key by which the save error
                                             // is found. Rows without a title, such as the
                                             // shortcuts sheet, have no such key and are passed
                                             // over, as are rows that bring their own `error`.
                                             return workspace::row_save_error(title, a);
                                         };
                             return groups;
                         }});
    return pages;
}

gui::Element render_settings(SettingsDialog& dialog, gui::Window& window, runtime::App& app) {
    return gui::div()
        // Enter in one of the pages' fields stays there: closing the dialog
        // would drop what a page's form holds.
        .on_action<gui::Enter>([](const gui::Enter&, gui::Window&, runtime::App&) {})
        .flex_col()
        .w_full()
        .h(gui::px(std::max(settings_height(window), 0.0f)))
        .child(kit::settings(window, app, "settings", dialog.state, settings_pages(dialog, window, app)));
}

std::shared_ptr<SettingsDialog> open_settings_dialog(workspace::SettingsOpening opening, gui::Window& window,
                                                     runtime::App& app) {
    auto number = std::make_shared<std::uint64_t>(0);
    auto dialog = std::make_shared<SettingsDialog>();
    // The cells and the start position are read from `opening` before it is moved from below.
    dialog->views = make_cells(opening, number, app);
    dialog->state = std::make_shared<kit::SettingsState>(start_position(opening.start));
    dialog->opening = std::move(opening);
    // The dialog layer holds the state while the dialog is open; the cells'
    // views go with it when it closes.
    *number = kit::open_dialog(
        window,
        kit::Dialog{.id = "settings-dialog",
                    .title = "Settings",
                    .title_extra =
                        [](gui::Window&, runtime::App& app) {
                            return gui::div()
                                .id("settings-version")
                                .text_xs()
                                .text_color(kit::color(app, "muted.foreground"))
                                .child("v" + std::string(program_version()));
                        },
                    .body = [dialog](gui::Window& w, runtime::App& app) { return render_settings(*dialog, w, app); },
                    .fit_width = [](const gui::Window& w) { return gui::px(std::max(settings_width(w), 0.0f)); },
                    // Typing goes to the search at once.
                    .initial_focus = dialog->state->search.focus_handle()});
    // The closures made earlier read the shared number; this copy is for code that has only the
    // `SettingsDialog`.
    dialog->dialog = *number;
    return dialog;
}

void install_settings_dialog(runtime::App& app) {
    workspace::SettingsDialogs dialogs;
    // `set_global` is given a whole new value, so it has to begin as a copy of the installed one.
    // Beginning empty would lose the page constructors that `hooked` looks up.
    if (const auto* installed = app.try_global<workspace::SettingsDialogs>()) dialogs = *installed;
    dialogs.open_settings = [](workspace::SettingsOpening opening, gui::Window& window, runtime::App& app) {
        (void)open_settings_dialog(std::move(opening), window, app);
    };
    app.set_global(std::move(dialogs));
    // "Check again" on the agents page: the machine is looked at afresh and
    // the window drawn again, so every view of the agents follows.
    app.set_global(workspace::AgentRecheck{[](gui::Window& window, runtime::App& app) {
        agent::recheck_agents(app);
        window.redraw();
    }});
}

}  // namespace settings_views
