/*
 * Drives the settings dialog in a test window through the controls it draws, and checks what the
 * user sees, what the store holds and what the running program uses. SettingsDialogTest opens the
 * dialog with fixed shells and offers the gestures; SettingsRows builds on it with a table of
 * preference changes, run once against a willing store and once against one that refuses first.
 * Other tests cover opening, size, search and the page views that are built when first shown. The
 * quick chat key is tested with no key service and with one that answers late.
 */
#include <gtest/gtest.h>

#include "base/program_version.h"
#include "env/shells.h"
#include "gui/keys/keymap.h"
#include "gui/testing/fn_view.h"
#include "kit/icons.h"
#include "kit/overlay_keys.h"
#include "settings_views/settings_dialog.h"
#include "test_support/log_capture.h"
#include "theme/fonts.h"
#include "theme/themes.h"
#include "workspace/app/quick_chat_shortcut.h"
#include "workspace/app/settings_values.h"
#include "workspace/app/tests/app_fixture.h"
#include "workspace/records.h"

namespace settings_views {
namespace {

using workspace::SettingsStart;

class SettingsDialogTest : public workspace::testing::AppFixture {
protected:
    // The bindings must be in place for the keys that the tests press, such as ctrl-a, enter and
    // escape, to act in fields, menus and the dialog.
    SettingsDialogTest() {
        load();
        gui::Keymap keymap;
        keymap.add_bindings(gui::default_key_bindings());
        keymap.add_bindings(kit::overlay_key_bindings());
        app.set_global(std::move(keymap));
        kit::use_builtin_icons();
        window.emplace(app, app.new_entity<workspace::testing::Blank>(), QSizeF(1200, 900));
    }
    gui::testing::TestWindow& w() { return *window; }

    std::shared_ptr<SettingsDialog> open(SettingsStart start = SettingsStart::First) {
        // The lists as opening gathers them, but for the shells: the login
        // shell's environment is not read in tests.
        workspace::SettingsOpening opening;
        for (auto& family : theme::installed_font_families(app)) opening.fonts.push_back({family, family});
        opening.themes = workspace::theme_choices(app);
        // /bin/bash as the login shell makes option 0 read "System default (bash)"; zsh is option
        // 2. The rows test relies on these positions.
        opening.shells = workspace::shell_choices({"/bin/bash", {}},
                                                  {{"bash", "/bin/bash", {}, false}, {"zsh", "/bin/zsh", {}, false}});
        opening.start = start;
        auto dialog = open_settings_dialog(std::move(opening), w().window(), app);
        w().draw();
        return dialog;
    }
    // Work queued by the closing runs before the next dialog is opened, so that tests can open
    // several in a row.
    void close() {
        w().window().close_top_dialog();
        app.run_until_idle();
        w().draw();
    }
    void go_to(std::size_t position) { w().click("settings-page-" + std::to_string(position)); }
    // Selecting all makes the typed text replace the old search. With an empty text there is
    // nothing to type, so backspace has to remove the selection.
    void search(const std::string& text) {
        w().click("settings-search-input");
        w().press("ctrl-a");
        if (text.empty())
            w().press("backspace");
        else
            w().type(text);
    }
    // Opens the list, then clicks the option by its zero-based place in it. The idle run comes
    // before the draw so that the frame shows the outcome, saved or refused.
    void pick(const std::string& row, std::size_t option) {
        w().click(row + "-choice");
        w().click(row + "-choice-" + std::to_string(option));
        app.run_until_idle();
        w().draw();
    }
    // Replaces the number in the field and commits it with enter; a value outside the field's
    // range is brought to its nearest limit, as 30 becomes 24 for the interface size.
    void type_number(const std::string& row, std::string_view text) {
        w().click(row + "-number-field-input");
        w().press("ctrl-a");
        w().type(text);
        w().press("enter");
        app.run_until_idle();
        w().draw();
    }
    std::string saved_preferences() const { return stored(workspace::preferences_key).value_or("<none>"); }
};

TEST_F(SettingsDialogTest, each_way_of_opening_starts_at_its_page_under_the_title_and_version) {
    // The numbers index titles, so a page added in the middle must be added there and moves the
    // positions after it.
    const std::pair<SettingsStart, std::size_t> starts[] = {{SettingsStart::First, 0},
                                                            {SettingsStart::ChromeExtension, 6},
                                                            {SettingsStart::GitHub, 7},
                                                            {SettingsStart::Storage, 10}};
    const char* titles[] = {
        "Appearance", "Editor",           "Terminal",       "Chat",    "Agents",   "MCP & skills", "Chrome extension",
        "GitHub",     "Review templates", "Network drives", "Storage", "Features", "Companion",    "Shortcuts",
        "About"};
    for (auto [start, position] : starts) {
        SCOPED_TRACE(position);
        auto dialog = open(start);
        EXPECT_EQ(w().text("settings-dialog-title"), "Settings");
        EXPECT_EQ(w().text("settings-version"), "v" + std::string(base::program_version()));
        for (std::size_t i = 0; i < std::size(titles); ++i) {
            EXPECT_EQ(w().text("settings-page-" + std::to_string(i)), titles[i]);
            EXPECT_EQ(w().get("settings-page-" + std::to_string(i)).element->selected, i == position);
        }
        EXPECT_EQ(w().text("settings-page-title"), titles[position]);
        close();
    }
}

TEST_F(SettingsDialogTest, the_dialog_is_80_px_narrower_than_a_narrow_window_and_60_rem_in_a_wide_one) {
    struct Case {
        QSizeF window;
        float rem;
        float width;
    };
    // 900 − 80 = 820 is less than 60 × 16 = 960, so the window decides in the first case. At 1400
    // the limit of 1320 is higher than 960 and 1200, so 60 rem decides.
    const Case cases[] = {{{900, 800}, 16, 820}, {{1400, 900}, 16, 960}, {{1400, 900}, 20, 1200}};
    auto dialog = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        w().resize(c.window);
        w().window().set_rem_size(c.rem);
        w().draw();
        EXPECT_FLOAT_EQ(static_cast<float>(w().bounds("settings-dialog").width()), c.width);
        // Two limits hold for the height. With 16 px in an 800 px window both give 680; with 20 px
        // in a 900 px window 42.5 rem is 850 and the window's 780 is the smaller.
        EXPECT_LE(w().bounds("settings").height(), 42.5 * c.rem);
        EXPECT_LE(w().bounds("settings").height(), c.window.height() - 120);
    }
}

// Each case names a row that must appear and one that must not, because a search that simply
// showed every row would pass the first check alone.
TEST_F(SettingsDialogTest, the_search_finds_rows_by_their_words_and_makes_no_page_view) {
    struct Case {
        std::string typed;
        std::string found;
        std::string not_shown;
    };
    const Case cases[] = {
        {"activity bar", "settings-row-names-under-the-icons", "settings-row-density"},
        {"DENSITY", "settings-row-density", "settings-row-corners"},
        {"wrap", "settings-row-wrap-long-lines", "settings-row-line-numbers"},
        {"hotkey", "settings-row-shortcut", "settings-row-reading-width"},
        {"smb", "settings-view-network-drives", "settings-view-storage"},
        {"worktrees", "settings-view-storage", "settings-view-network-drives"},
        {"inbuilt", "settings-row-preferred-browser", "settings-row-look-for-new-versions-of-the-agents-clis"},
        {"Gemini CLI", "settings-view-agents", "settings-row-preferred-browser"},
        {"npm", "settings-row-look-for-new-versions-of-the-agents-clis", "settings-view-agents"},
        {"console", "settings-row-font-size", "settings-row-shell"},
        {"monospace", "settings-row-code-font", "settings-row-interface-font"},
        {"collapse", "settings-row-code-folding", "settings-row-wrap-long-lines"},
    };
    auto dialog = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        search(c.typed);
        EXPECT_TRUE(w().exists(c.found));
        EXPECT_FALSE(w().exists(c.not_shown));
    }
    // Some of the hits above stand for hosted pages, such as settings-view-storage, yet none of
    // the views behind them may have been built: finding a page must not make its view.
    for (const auto& cell : dialog->views) EXPECT_FALSE(cell->built());
    search("");
    EXPECT_EQ(w().text("settings-page-title"), "Appearance");
}

TEST_F(SettingsDialogTest, a_page_view_is_made_once_when_first_shown_and_afresh_in_the_next_dialog) {
    int storage_made = 0;
    workspace::SettingsDialogs dialogs;
    // Puts in a maker of the storage view that counts its calls; the other makers keep their
    // defaults.
    dialogs.storage_view = [&](gui::Window&, runtime::App& app) {
        ++storage_made;
        return gui::AnyView(gui::testing::make_view(app, [](gui::Window&) { return gui::div().id("storage-body"); }));
    };
    app.set_global(std::move(dialogs));

    auto first = open(SettingsStart::Storage);
    EXPECT_EQ(storage_made, 1);
    EXPECT_TRUE(w().exists("storage-body"));
    for (HostedPage other : {HostedPage::Agents, HostedPage::Tools, HostedPage::ChromeExtension, HostedPage::GitHub,
                             HostedPage::Templates, HostedPage::NetworkDrives})
        EXPECT_FALSE(first->view(other).built());
    const auto storage_view = first->view(HostedPage::Storage).view_id();

    // Leaving for GitHub and coming back must find the first storage view again: the count stays 1
    // and the id is the same.
    go_to(7);
    EXPECT_TRUE(first->view(HostedPage::GitHub).built());
    go_to(10);
    EXPECT_EQ(storage_made, 1);
    EXPECT_EQ(first->view(HostedPage::Storage).view_id(), storage_view);

    // The test gives up its own pointer before closing; otherwise it would keep the dialog alive
    // and gone could not expire.
    std::weak_ptr<SettingsDialog> gone = first;
    first.reset();
    close();
    EXPECT_TRUE(gone.expired());
    auto second = open(SettingsStart::Storage);
    EXPECT_EQ(storage_made, 2);
    EXPECT_NE(second->view(HostedPage::Storage).view_id(), storage_view);
    // GitHub was built in the first dialog, so an unbuilt cell here shows that nothing was carried
    // over.
    EXPECT_FALSE(second->view(HostedPage::GitHub).built());
}

TEST_F(SettingsDialogTest, a_draw_while_the_view_is_made_shows_an_empty_page_and_makes_no_second_view) {
    int made = 0;
    // Declared before its factory, which captures it by reference and needs it filled only when
    // called. A copy captured in the factory would be empty, as the assignment comes later.
    std::shared_ptr<LazyPageView> cell;
    // 99 is a start value that stands out: a 0 later can only come from the inner render.
    std::size_t inner_children = 99;
    cell = std::make_shared<LazyPageView>([&](gui::Window& window, runtime::App& app) {
        ++made;
        // Renders the same cell from within its own factory, as a draw would that happens while
        // the view is made. If LazyPageView made a view here too, the factory would call itself
        // without end; the inner render returns an element with no children instead.
        gui::Element inner = LazyPageView::render(cell, window, app);
        inner_children = inner.node()->children.size();
        return gui::AnyView(gui::testing::make_view(app, [](gui::Window&) { return gui::div(); }));
    });
    gui::Element outer = LazyPageView::render(cell, w().window(), app);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(inner_children, 0u);
    EXPECT_EQ(outer.node()->children.size(), 1u);
    EXPECT_TRUE(cell->built());
    cell.reset();
}

// The rows that change the appearance preferences, each driven through the
// control it draws.
struct PreferenceCase {
    std::string name;
    std::size_t page;
    // Takes the base class because SettingsRows is declared only after this struct. The cases cast
    // it back, which is valid because only SettingsRows tests run them; the cast also gives access
    // to the protected helpers.
    std::function<void(SettingsDialogTest&)> drive;
    // A piece of the saved JSON, not all of it, since the preferences share one stored text.
    std::string stored;
    // Must be false before drive runs, as the refusal test relies on it to recognise a change that
    // was not applied.
    std::function<bool(const theme::Preferences&)> running;
};

class SettingsRows : public SettingsDialogTest {
protected:
    void choose(const std::string& row, std::size_t option) { pick(row, option); }
    void flip(const std::string& row) {
        w().click(row + "-switch");
        app.run_until_idle();
        w().draw();
    }
    void number(const std::string& row, std::string_view text) { type_number(row, text); }
    void click(const std::string& id) {
        w().click(id);
        app.run_until_idle();
        w().draw();
    }

    std::vector<PreferenceCase> preference_cases() {
        using P = theme::Preferences;
        // Three cases type a number beyond the range and expect the limit: 30 becomes 24, 9
        // becomes 10 and 8 becomes 10. A case added here has to move away from the default; one
        // that chose the value already in use would not show whether anything happened.
        return {
            {"density", 0, [](auto& t) { static_cast<SettingsRows&>(t).choose("settings-row-density", 0); },
             R"("density":"compact")", [](const P& p) { return p.density == theme::Density::Compact; }},
            {"names", 0, [](auto& t) { static_cast<SettingsRows&>(t).flip("settings-row-names-under-the-icons"); },
             R"("rail_names":false)", [](const P& p) { return !p.rail_names; }},
            {"accent", 0, [](auto& t) { static_cast<SettingsRows&>(t).click("accent-Graphite"); },
             R"("accent":"graphite")", [](const P& p) { return p.accent == theme::Accent::Graphite; }},
            {"corners", 0, [](auto& t) { static_cast<SettingsRows&>(t).choose("settings-row-corners", 0); },
             R"("corners":"square")", [](const P& p) { return p.corners == theme::Corners::Square; }},
            {"system font", 0, [](auto& t) { static_cast<SettingsRows&>(t).choose("settings-row-interface-font", 1); },
             R"("ui_font":".SystemUIFont")", [](const P& p) { return p.ui_font == ".SystemUIFont"; }},
            {"interface size", 0,
             [](auto& t) { static_cast<SettingsRows&>(t).number("settings-row-interface-size", "30"); },
             R"("ui_font_size":24)", [](const P& p) { return p.ui_font_size == 24; }},
            {"code size", 1, [](auto& t) { static_cast<SettingsRows&>(t).number("settings-row-code-size", "9"); },
             R"("code_font_size":10)", [](const P& p) { return p.code_font_size == 10; }},
            {"tab size", 1, [](auto& t) { static_cast<SettingsRows&>(t).choose("settings-row-tab-size", 2); },
             R"("tab_size":8)", [](const P& p) { return p.editor.tab_size == 8; }},
            {"wrap", 1, [](auto& t) { static_cast<SettingsRows&>(t).flip("settings-row-wrap-long-lines"); },
             R"("soft_wrap":true)", [](const P& p) { return p.editor.soft_wrap; }},
            {"auto save", 1, [](auto& t) { static_cast<SettingsRows&>(t).choose("settings-row-auto-save", 2); },
             R"("auto_save":"on_focus_loss")",
             [](const P& p) { return p.editor.auto_save == theme::AutoSave::OnFocusLoss; }},
            {"terminal size", 2, [](auto& t) { static_cast<SettingsRows&>(t).number("settings-row-font-size", "8"); },
             R"("terminal_font_size":10)", [](const P& p) { return p.terminal_font_size == 10; }},
            {"reading width", 3, [](auto& t) { static_cast<SettingsRows&>(t).choose("settings-row-reading-width", 2); },
             R"("chat_width":"full")", [](const P& p) { return p.chat_width == theme::ChatWidth::Full; }},
        };
    }
};

TEST_F(SettingsRows, a_preference_is_stored_at_once_and_the_running_program_follows) {
    // One dialog serves all cases, so the changes add up in the store; the checks look only for
    // the piece that the case just changed.
    auto dialog = open();
    for (const PreferenceCase& c : preference_cases()) {
        SCOPED_TRACE(c.name);
        go_to(c.page);
        c.drive(*this);
        EXPECT_NE(saved_preferences().find(c.stored), std::string::npos) << saved_preferences();
        EXPECT_TRUE(c.running(theme::preferences(app)));
    }
}

// What a row shows is what the next start reads: a refused change is not
// applied, and the same gesture once the store takes writes again is.
TEST_F(SettingsRows, with_a_store_that_refuses_writes_the_change_is_not_applied_and_is_logged) {
    auto dialog = open();
    qm_test::LogCapture log;
    for (const PreferenceCase& c : preference_cases()) {
        SCOPED_TRACE(c.name);
        go_to(c.page);
        // Refusal is switched on per case, so the gesture is first refused and then repeated with
        // the store open. If a refused flip had been applied all the same, the second flip would
        // turn it back and the checks after it would fail.
        refuse_writes(true);
        c.drive(*this);
        EXPECT_FALSE(c.running(theme::preferences(app)));
        EXPECT_EQ(saved_preferences().find(c.stored), std::string::npos) << saved_preferences();
        refuse_writes(false);
        c.drive(*this);
        EXPECT_NE(saved_preferences().find(c.stored), std::string::npos) << saved_preferences();
        EXPECT_TRUE(c.running(theme::preferences(app)));
    }
    const auto warnings = log.messages("WARN", "qm_workspace");
    // One warning for each case: the refused gesture logs exactly once and the repeated one not at
    // all.
    EXPECT_EQ(std::ranges::count_if(warnings,
                                    [](const std::string& m) { return m.starts_with("saving preferences failed: "); }),
              static_cast<std::ptrdiff_t>(preference_cases().size()));
}

TEST_F(SettingsRows, the_rows_with_keys_of_their_own_store_them_and_say_when_they_cannot) {
    bool update_check = true;
    workspace::AgentUpdateCheck check{[&](bool on, runtime::App&) { update_check = on; }};
    app.set_global(check);
    auto dialog = open();
    const auto& themes = dialog->opening.themes;
    // Looks the theme up by value because its position depends on what theme_choices returned. If
    // it is missing, find returns the end and the difference equals the size, which the ASSERT_LT
    // below catches.
    const auto light = std::ranges::find(themes, "Modern Light", &workspace::Choice::value) - themes.begin();
    ASSERT_LT(light, static_cast<std::ptrdiff_t>(themes.size()));

    choose("settings-row-theme", static_cast<std::size_t>(light));
    EXPECT_EQ(stored(workspace::appearance_key), R"({"theme":"Modern Light"})");
    EXPECT_EQ(theme::Themes::active_theme(app)->name, "Modern Light");
    EXPECT_EQ(w().text("settings-row-theme-choice"), "Modern Light");

    go_to(2);
    EXPECT_EQ(w().text("settings-row-shell-choice"), "System default (bash)");
    choose("settings-row-shell", 2);
    EXPECT_EQ(stored(workspace::shell_key), R"("zsh")");
    EXPECT_EQ(env::preferred_shell(), "zsh");
    choose("settings-row-shell", 0);
    EXPECT_EQ(stored(workspace::shell_key), R"("")");
    EXPECT_EQ(env::preferred_shell(), std::nullopt);

    // Found by the search, the agents' rows show without the agents view.
    search("inbuilt");
    EXPECT_EQ(w().text("settings-row-preferred-browser-choice"), "Chrome (Quillmarch Chrome)");
    choose("settings-row-preferred-browser", 1);
    EXPECT_EQ(stored(workspace::browser_preferred_key), R"("built_in")");
    EXPECT_EQ(w().text("settings-row-preferred-browser-choice"), "Built-in browser");
    search("npm");
    EXPECT_EQ(w().get("settings-row-look-for-new-versions-of-the-agents-clis-switch").element->checked, true);
    flip("settings-row-look-for-new-versions-of-the-agents-clis");
    EXPECT_EQ(w().get("settings-row-look-for-new-versions-of-the-agents-clis-switch").element->checked, false);
    EXPECT_EQ(stored(workspace::agents_check_updates_key), "false");
    // The callback has been given the switch's new state, so the running check follows without a
    // restart.
    EXPECT_FALSE(update_check);

    qm_test::LogCapture log;
    // The preferred browser was stored as built-in above, so after the refusal the row must still
    // show that and not option 0.
    refuse_writes(true);
    search("inbuilt");
    choose("settings-row-preferred-browser", 0);
    EXPECT_EQ(w().text("settings-row-preferred-browser-choice"), "Built-in browser");
    // The application state applies only a theme choice it could save.
    search("");
    go_to(0);
    choose("settings-row-theme", 0);
    EXPECT_EQ(w().text("settings-row-theme-choice"), "Modern Light");
    const auto warnings = log.messages("WARN", "qm_workspace");
    EXPECT_TRUE(std::ranges::any_of(
        warnings, [](const std::string& m) { return m.starts_with("saving the preferred browser failed: "); }));
    EXPECT_TRUE(std::ranges::any_of(
        warnings, [](const std::string& m) { return m.starts_with("saving the theme choice failed: "); }));
}

}  // namespace
}  // namespace settings_views

namespace settings_views {
namespace {

// Pictures of the dialog to look at, not a check: run with
// --gtest_also_run_disabled_tests; they go to $QM_SHOT_DIR (else /tmp).
TEST_F(SettingsDialogTest, the_quick_chat_key_is_recorded_in_its_field_and_a_refusal_covers_the_desktops_word) {
    // With no service the reason is put into the field's message, which is the sentence expected
    // below.
    app.set_global(workspace::HotKeys{.service = nullptr, .unavailable_reason = "there is no X display"});
    workspace::start_quick_chat_shortcut(app);
    open();
    go_to(3);
    ASSERT_TRUE(w().exists("quick-chat-shortcut"));
    EXPECT_EQ(w().text("quick-chat-shortcut"), "Alt+Shift+Space");
    EXPECT_EQ(w().text("quick-chat-shortcut-message"),
              "Global shortcuts are not available here: there is no X display.");
    EXPECT_EQ(w().tooltip_of("quick-chat-shortcut-reset"), "Back to Alt+Shift+Space");

    w().click("quick-chat-shortcut");
    EXPECT_EQ(w().text("quick-chat-shortcut"), "Press the keys\u2026");
    // Shift with a letter is turned down, and its message takes the place of the one about the
    // desktop.
    w().press("shift-a");
    EXPECT_EQ(w().text("quick-chat-shortcut-message"), workspace::quick_chat::shift_alone_message);
    // Escape ends the recording, not the dialog, and the refusal stays.
    w().press("escape");
    EXPECT_EQ(w().text("quick-chat-shortcut"), "Alt+Shift+Space");
    EXPECT_EQ(w().text("quick-chat-shortcut-message"), workspace::quick_chat::shift_alone_message);
    EXPECT_TRUE(w().exists("quick-chat-shortcut"));

    w().click("quick-chat-shortcut");
    w().press("ctrl-alt-k");
    EXPECT_EQ(w().text("quick-chat-shortcut"), "Ctrl+Alt+K");
    EXPECT_EQ(stored(workspace::quick_chat_shortcut_key), R"("Ctrl+Alt+K")");

    // A press outside ends a recording too.
    w().click("quick-chat-shortcut");
    w().click("quick-chat-shortcut-message");
    EXPECT_EQ(w().text("quick-chat-shortcut"), "Ctrl+Alt+K");

    w().click("quick-chat-shortcut-off");
    EXPECT_EQ(w().text("quick-chat-shortcut"), "Off");
    w().click("quick-chat-shortcut-reset");
    EXPECT_EQ(w().text("quick-chat-shortcut"), "Alt+Shift+Space");
}

// A desktop that answers later and binds keys of its own choosing.
class DesktopBoundKeys final : public workspace::HotKeyService {
public:
    void set_listener(std::function<void(bool)>) override {}
    // Keeps the callback instead of calling it, so that the test decides when the desktop answers.
    void register_key(const workspace::KeyCombination&, Registered done) override { waiting = std::move(done); }
    void unregister_key(workspace::HotKeyId) override {}
    // Differs from the keys asked for, which lets the test see whose text is shown.
    std::optional<std::string> trigger_text(workspace::HotKeyId) const override { return "Meta+Q"; }
    Registered waiting;
};

TEST_F(SettingsDialogTest, the_field_shows_the_keys_the_desktop_bound_once_it_answers) {
    auto keys = std::make_shared<DesktopBoundKeys>();
    app.set_global(workspace::HotKeys{.service = keys, .unavailable_reason = {}});
    workspace::start_quick_chat_shortcut(app);
    open();
    go_to(3);
    // Until the answer comes the field shows the keys that were asked for.
    EXPECT_EQ(w().text("quick-chat-shortcut"), "Alt+Shift+Space");
    ASSERT_TRUE(keys->waiting);
    keys->waiting(workspace::HotKeyId{1});
    app.run_until_idle();
    EXPECT_EQ(w().text("quick-chat-shortcut"), "Meta+Q");
}

// The DISABLED_ prefix keeps googletest from running this unless it is asked to. It saves pictures
// and compares nothing.
TEST_F(SettingsDialogTest, DISABLED_pictures_in_both_themes) {
    const QString folder = qEnvironmentVariableIsSet("QM_SHOT_DIR") ? qEnvironmentVariable("QM_SHOT_DIR") : "/tmp";
    for (const char* theme_name : {"Modern Dark", "Modern Light"}) {
        auto chosen = app.block_on(workspace::AppState::choose_theme(app, workspace::Appearance::named(theme_name)));
        ASSERT_TRUE(chosen && *chosen);
        auto dialog = open();
        // For "Modern Dark" with the default folder this gives /tmp/settings-modern-dark, to which
        // the picture's name is added.
        const QString prefix = folder + "/settings-" + QString(theme_name).replace(' ', '-').toLower();
        w().screenshot().save(prefix + "-appearance.png");
        for (std::size_t page : {1, 2, 3, 4, 10}) {
            go_to(page);
            app.run_until_idle();
            w().draw();
            w().screenshot().save(prefix + "-page-" + QString::number(page) + ".png");
        }
        search("font");
        w().screenshot().save(prefix + "-search.png");
        search("");
        go_to(0);
        w().click("settings-row-density-choice");
        w().screenshot().save(prefix + "-menu.png");
        // Escape closes the open menu first; close() then takes the dialog itself.
        w().press("escape");
        close();
    }
}

}  // namespace
}  // namespace settings_views
