#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include <fmt/ranges.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QWidget>

#include "env/shells.h"
#include "gui/testing/fn_view.h"
#include "store/waits.h"
#include "test_support/held_database.h"
#include "test_support/refused_settings.h"
#include "workspace/app/app_actions.h"
#include "workspace/app/settings_opening.h"
#include "workspace/app/settings_values.h"
#include "workspace/app/tests/app_fixture.h"
#include "workspace/operations/typed_settings.h"
#include "workspace/root/actions.h"

namespace workspace {
namespace {

using theme::Preferences;

class AppActions : public testing::AppFixture {
protected:
    AppActions() {
        load();
        open_window();
        register_app_actions(app);
    }
    template <class A>
    void dispatch() {
        window->window().dispatch_action(A{});
        app.run_until_idle();
    }
    void sizes(float ui, float code, float terminal) {
        AppState::change_preferences_later(app,
                                           [&](Preferences& p) {
                                               p.ui_font_size = ui;
                                               p.code_font_size = code;
                                               p.terminal_font_size = terminal;
                                           },
                                           {});
        app.run_until_idle();
    }
    std::array<float, 3> sizes() const {
        Preferences p = theme::preferences(app);
        return {p.ui_font_size, p.code_font_size, p.terminal_font_size};
    }
};

TEST_F(AppActions, zoom_steps_half_a_point_within_each_sizes_limits) {
    struct Case {
        std::array<float, 3> before;
        bool in;
        std::array<float, 3> after;
    } cases[] = {
        {{24, 24, 24}, true, {24, 24, 24}},         {{11, 10, 9}, false, {11, 10, 9}},
        {{11.2f, 10.2f, 9.2f}, false, {11, 10, 9}}, {{30, 14, 14}, false, {24, 13.5f, 13.5f}},
        {{30, 14, 14}, true, {24, 14.5f, 14.5f}},
    };
    for (const auto& c : cases) {
        sizes(c.before[0], c.before[1], c.before[2]);
        write(preferences_key, "{}");
        if (c.in)
            dispatch<ZoomIn>();
        else
            dispatch<ZoomOut>();
        EXPECT_EQ(sizes(), c.after) << c.before[0] << " " << c.in;
        // Even a step that changes nothing is written.
        EXPECT_EQ(stored(preferences_key), preferences_text(theme::preferences(app)));
    }
    sizes(20.5f, 11, 9);
    dispatch<ResetZoom>();
    EXPECT_EQ(sizes(), (std::array<float, 3>{16, 14, 14}));
}

TEST_F(AppActions, chat_widths_are_saved_by_their_names) {
    dispatch<ChatWidthFull>();
    EXPECT_NE(stored(preferences_key)->find(R"("chat_width":"full")"), std::string::npos);
    dispatch<ChatWidthNormal>();
    EXPECT_NE(stored(preferences_key)->find(R"("chat_width":"comfortable")"), std::string::npos);
    // The settings row's "Wide" is the same change as the action.
    const ChoiceRow& width = preference_choice_rows()[3];
    pick_choice(width, "Wide", app);
    app.run_until_idle();
    std::string by_row = *stored(preferences_key);
    dispatch<ChatWidthWide>();
    EXPECT_EQ(stored(preferences_key), by_row);
}

TEST_F(AppActions, quit_ends_the_program_only_when_every_studio_window_may_close) {
    bool allowed = false;
    int asked = 0;
    app.set_global(QuitCheck{[&](runtime::App&) {
        ++asked;
        return allowed;
    }});
    dispatch<Quit>();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(app.is_quitting());
    allowed = true;
    dispatch<Quit>();
    EXPECT_TRUE(app.is_quitting());
}

// Closed by the window manager, the main window stays and the quit
// questions are asked as Quit asks them, whatever other window (a file's,
// the quick chat) is open; once they allow it, the program ends.
TEST_F(AppActions, the_main_windows_close_by_the_window_manager_asks_the_quit_questions_first) {
    bool allowed = false;
    int asked = 0;
    app.set_global(QuitCheck{[&](runtime::App&) {
        ++asked;
        return allowed;
    }});
    gui::Window main(app, gui::AnyView(gui::testing::make_view(app, [](gui::Window&) { return gui::div(); })),
                     gui::WindowOptions{.title = "Main", .size = {200, 100}, .centered = false});
    main.show();
    gui::Window file(app, gui::AnyView(gui::testing::make_view(app, [](gui::Window&) { return gui::div(); })),
                     gui::WindowOptions{.title = "notes.txt", .size = {200, 100}, .centered = false});
    file.show();
    guard_workspace_window_close(main, app);
    QCloseEvent refused;
    QCoreApplication::sendEvent(main.widget()->window(), &refused);
    EXPECT_FALSE(refused.isAccepted());
    app.run_until_idle();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(app.is_quitting());
    EXPECT_TRUE(main.widget()->window()->isVisible());
    allowed = true;
    QCloseEvent again;
    QCoreApplication::sendEvent(main.widget()->window(), &again);
    app.run_until_idle();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(app.is_quitting());
}

// The lines of a source text that end the program by the application's own
// quit, past the quit road.
std::vector<std::string> quit_calls(const std::string& text) {
    std::vector<std::string> found;
    if (text.find("quit()") == std::string::npos) return found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find(".quit()") != std::string::npos || line.find("->quit()") != std::string::npos)
            found.push_back(line);
    return found;
}

// Every end of the program goes the one road: a direct call elsewhere
// would skip the quit questions.
TEST(QuitRoad, nothing_but_the_quit_road_calls_the_applications_quit) {
    EXPECT_EQ(quit_calls("void f(runtime::App& a) {\n    a.quit();\n}\n").size(), 1u);
    EXPECT_EQ(quit_calls("self->quit();").size(), 1u);
    EXPECT_TRUE(quit_calls("quit_unasked(app);\nquit_when_allowed(app);\n").empty());
    const std::filesystem::path sources = std::filesystem::path(QM_TEST_SOURCE_DIR).parent_path();
    const std::filesystem::path road = sources / "workspace" / "app" / "app_actions.cpp";
    std::vector<std::string> bypasses;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sources)) {
        const std::filesystem::path& path = entry.path();
        const std::string relative = path.lexically_relative(sources).string();
        // The application itself, and tests, which drive it.
        if (relative.starts_with("runtime/") || relative.find("/tests/") != std::string::npos || path == road) continue;
        if (path.extension() != ".cpp" && path.extension() != ".h") continue;
        std::ifstream in(path);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (const std::string& line : quit_calls(text)) bypasses.push_back(relative + ": " + line);
    }
    EXPECT_TRUE(bypasses.empty()) << fmt::format("{}", fmt::join(bypasses, "\n"));
}

TEST_F(AppActions, with_no_studio_window_quit_ends_at_once) {
    dispatch<Quit>();
    EXPECT_TRUE(app.is_quitting());
}

class WindowActions : public testing::AppFixture {
protected:
    WindowActions() {
        load();
        open_window();
    }
};

TEST_F(WindowActions, the_dialogs_get_their_page) {
    std::vector<SettingsStart> opened;
    std::optional<DriveForm> form;
    SettingsDialogs dialogs;
    dialogs.open_settings = [&](SettingsOpening opening, gui::Window&, runtime::App&) {
        opened.push_back(opening.start);
    };
    dialogs.saved_drives = [](runtime::App&) { return std::vector<SavedDrive>{{"/mnt", "alpha", 22, "/srv"}}; };
    dialogs.open_network_drives = [&](DriveForm f, gui::Window&, runtime::App&) { form = std::move(f); };
    app.set_global(std::move(dialogs));
    for (auto start :
         {SettingsStart::First, SettingsStart::ChromeExtension, SettingsStart::GitHub, SettingsStart::Storage})
        open_settings(start, std::nullopt, window->window(), app);
    EXPECT_EQ(opened, (std::vector<SettingsStart>{SettingsStart::First, SettingsStart::ChromeExtension,
                                                  SettingsStart::GitHub, SettingsStart::Storage}));
    show_network_drives(DriveContext{"/mnt/a", "alpha", "note"}, window->window(), app);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->editing, 0u);
    EXPECT_EQ(form->inputs[2], "22");
    EXPECT_EQ(form->note, "note");
}

class SettingsValues : public testing::AppFixture {
protected:
    SettingsValues() {
        load();
        open_window();
    }
    std::string saved_preferences() const { return stored(preferences_key).value_or("<none>"); }
};

TEST_F(SettingsValues, the_settings_open_with_every_list_of_choices) {
    std::filesystem::create_directories(data.path() / "themes");
    std::ofstream(data.path() / "themes" / "ocean.json")
        << R"({"name": "Ocean", "themes": [{"name": "Ocean", "mode": "dark", "colors": {}, "highlight": null}]})";
    SettingsOpening opening = gather_settings_opening(SettingsStart::GitHub, std::nullopt, app);
    ASSERT_GE(opening.themes.size(), 3u);
    EXPECT_EQ(opening.themes.front(), (Choice{"system", "Match system"}));
    EXPECT_EQ(opening.themes.back(), (Choice{"Ocean", "Ocean (yours)"}));
    EXPECT_EQ(opening.themes[1].label, theme::Themes::global(app).builtin.front()->name);
    EXPECT_EQ(opening.start, SettingsStart::GitHub);
    // A command with no workspace in front only says why.
    opening.run_command("Install Codex", "npm i", window->window(), app);
    window->draw();
    EXPECT_EQ(window->text("settings-command"), "Open a workspace first: the command runs in its terminal.");
}

TEST_F(SettingsValues, the_default_shell_is_named_after_the_detected_shell_it_is) {
    std::vector<env::ShellChoice> detected = {{"bash", "/usr/bin/bash", {}, false},
                                              {"fish", "/usr/bin/fish", {}, false}};
    EXPECT_EQ(shell_choices({"/usr/bin/fish", {}}, detected),
              (std::vector<Choice>{{"", "System default (fish)"}, {"bash", "bash"}, {"fish", "fish"}}));
    EXPECT_EQ(shell_choices({"/opt/nu/nu.exe", {}}, detected).front(), (Choice{"", "System default (nu)"}));
    EXPECT_EQ(shell_choices({"", {}}, {}), (std::vector<Choice>{{"", "System default ()"}}));
}

TEST_F(SettingsValues, the_network_drive_form_opens_on_the_drive_that_holds_the_workspace) {
    std::vector<SavedDrive> drives = {{"/mnt/a", "alpha", 2222, "/srv/a"}, {"/mnt/b/", "beta", std::nullopt, "/srv/b"}};
    struct Case {
        std::string folder;
        DriveForm form;
    } cases[] = {
        {"/mnt/a", {0, {"/mnt/a", "alpha", "2222", "/srv/a"}, "n"}},
        {"/mnt/b/src/app", {1, {"/mnt/b/", "beta", "", "/srv/b"}, "n"}},
        {"/mnt/ab", {std::nullopt, {"/mnt/ab", "host", "", ""}, "n"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(prefill_drive_form(drives, DriveContext{c.folder, "host", "n"}), c.form) << c.folder;
    EXPECT_EQ(prefill_drive_form(drives, std::nullopt), DriveForm{});
}

TEST_F(SettingsValues, rows_read_and_write_the_theme_and_the_fonts) {
    EXPECT_EQ(theme_row_value(app), "system");
    pick_theme_row("Warm Dark", app);
    app.run_until_idle();
    EXPECT_EQ(stored(appearance_key), R"({"theme":"Warm Dark"})");
    EXPECT_EQ(theme_row_value(app), "Warm Dark");
    pick_theme_row("system", app);
    app.run_until_idle();
    EXPECT_EQ(stored(appearance_key), R"("system")");

    pick_ui_font("Inter", app);
    app.run_until_idle();
    pick_code_font("Mono", app);
    app.run_until_idle();
    EXPECT_EQ(ui_font_value(app), "Inter");
    EXPECT_EQ(theme::preferences(app).code_font, "Mono");
    EXPECT_NE(saved_preferences().find(R"("code_font":"Mono")"), std::string::npos);
}

TEST_F(SettingsValues, a_tab_size_is_a_plain_decimal_number) {
    pick_tab_size("+4", app);
    app.run_until_idle();
    EXPECT_EQ(tab_size_value(app), "4");
    pick_tab_size("8", app);
    app.run_until_idle();
    const std::string saved = saved_preferences();
    for (const char* bad : {"4a", "-4", "+", "", " 4", "99999999999999999999"}) {
        pick_tab_size(bad, app);
        app.run_until_idle();
        EXPECT_EQ(tab_size_value(app), "8") << bad;
    }
    EXPECT_EQ(saved_preferences(), saved);
}

TEST_F(SettingsValues, number_and_switch_rows_hold_their_ranges) {
    const NumberRow& ui = number_rows()[0];
    const NumberRow& terminal = number_rows()[2];
    pick_number(ui, 30, app);
    app.run_until_idle();
    EXPECT_EQ(theme::preferences(app).ui_font_size, 24.0f);
    pick_number(ui, 9, app);
    app.run_until_idle();
    EXPECT_EQ(theme::preferences(app).ui_font_size, 11.0f);
    pick_number(terminal, 9, app);
    app.run_until_idle();
    EXPECT_EQ(theme::preferences(app).terminal_font_size, 10.0f);

    for (const SwitchRow& row : switch_rows()) {
        const bool before = switch_value(row, app);
        set_switch(row, !before, app);
        app.run_until_idle();
        EXPECT_EQ(switch_value(row, app), !before) << row.label;
    }
    EXPECT_FALSE(theme::preferences(app).rail_names);
    EXPECT_TRUE(theme::preferences(app).editor.soft_wrap);
}

TEST_F(SettingsValues, choice_rows_pick_by_name_and_store_the_records_own_names) {
    const auto& rows = preference_choice_rows();
    pick_choice(rows[0], "Spacious", app);
    app.run_until_idle();
    EXPECT_NE(saved_preferences().find(R"("density":"spacious")"), std::string::npos);
    // "Off" is listed first but is the record's third value.
    EXPECT_EQ(rows[2].name_of(rows[2].choices.front()), "Off");
    pick_choice(rows[2], "After a pause", app);
    app.run_until_idle();
    pick_choice(rows[2], "Off", app);
    app.run_until_idle();
    EXPECT_NE(saved_preferences().find(R"("auto_save":"off")"), std::string::npos);
    EXPECT_EQ(choice_value(rows[2], app), "Off");
    const std::string saved = saved_preferences();
    pick_choice(rows[1], "subtle", app);
    app.run_until_idle();
    EXPECT_EQ(saved_preferences(), saved);

    pick_accent(theme::Accent::Teal, app);
    app.run_until_idle();
    EXPECT_NE(saved_preferences().find(R"("accent":"teal")"), std::string::npos);
    EXPECT_EQ(accent_name(theme::Accent::Theme), "Theme's own");
    pick_accent(theme::Accent::Theme, app);
    app.run_until_idle();
    EXPECT_NE(saved_preferences().find(R"("accent":"theme")"), std::string::npos);

    set_feature_switch(5, false, app);
    app.run_until_idle();
    set_feature_switch(5, true, app);
    app.run_until_idle();
    EXPECT_EQ(stored(features_key), "[]");
}

TEST_F(SettingsValues, companion_rows_change_nothing_before_the_companion_exists) {
    const auto& rows = companion_choice_rows();
    EXPECT_EQ(companion_choice_value(rows[1], app), "Medium");
    pick_companion_choice(rows[1], "Large", app);  // no companion: no crash, nothing kept
    EXPECT_EQ(companion_choice_value(rows[1], app), "Medium");
    EXPECT_EQ(stored(companion_key), std::nullopt);

    CompanionSettings settings;
    int follows = 0;
    app.set_global(CompanionHost{
        .current = [&](const runtime::App&) { return settings; },
        .edit = [&](const std::function<void(CompanionSettings&)>& change, runtime::App&) { change(settings); },
        .follow = [&](runtime::App&) { ++follows; },
    });
    pick_companion_choice(rows[0], "Knight", app);
    app.run_until_idle();
    pick_companion_choice(rows[3], "Bottom left", app);
    app.run_until_idle();
    pick_companion_choice(rows[2], "always in colour", app);  // names match exactly
    CompanionSettings picked;
    picked.character = 4;
    picked.corner = 1;
    EXPECT_EQ(settings, picked);
    EXPECT_EQ(follows, 2);
    EXPECT_EQ(stored(companion_key), companion::settings_text(settings));
    pick_companion_choice(rows[2], "Always in colour", app);
    app.run_until_idle();
    EXPECT_TRUE(settings.colour_at_rest);
    set_companion_shown(false, app);
    app.run_until_idle();
    pick_companion_screen("9b1deb4d-3b7d-4bad-9bdd-2b0d7b3dcb6d", app);
    app.run_until_idle();
    EXPECT_FALSE(settings.on);
    EXPECT_EQ(settings.screen, "9b1deb4d-3b7d-4bad-9bdd-2b0d7b3dcb6d");
    EXPECT_EQ(follows, 5);
    EXPECT_EQ(companion_choice_value(rows[0], app), "Knight");
}

struct Swatches {
    gui::Element render(gui::Window& window, runtime::Context<Swatches>& cx) {
        return gui::div().size_full().p(gui::rem(1)).child(accent_swatches(window, cx.app()));
    }
};

TEST_F(SettingsValues, accent_swatches_ring_the_current_accent_name_it_and_pick_one) {
    // The window the application state redraws when the preferences change.
    window.reset();
    window.emplace(app, app.new_entity<Swatches>(), QSizeF(480, 120));
    auto& w = *window;
    auto ring = [&](std::string_view id) { return w.find(id)->element->style.border_color.alpha(); };
    EXPECT_GT(ring("accent-Theme's own"), 0);
    EXPECT_EQ(ring("accent-Teal"), 0);
    w.hover("accent-Teal");
    w.advance(gui::Window::tooltip_delay);
    EXPECT_EQ(w.tooltip_text(), "Teal");

    w.click("accent-Teal");
    app.run_until_idle();
    w.draw();
    EXPECT_NE(saved_preferences().find(R"("accent":"teal")"), std::string::npos);
    EXPECT_EQ(theme::preferences(app).accent, theme::Accent::Teal);
    EXPECT_GT(ring("accent-Teal"), 0);
    EXPECT_EQ(ring("accent-Theme's own"), 0);
    for (std::size_t i = 0; i < 10; ++i) {
        const auto accent = static_cast<theme::Accent>(i);
        EXPECT_TRUE(w.exists("accent-" + std::string(accent_name(accent))));
    }
}

TEST_F(SettingsValues, update_switches_are_on_unless_switched_off) {
    struct Switch {
        std::string_view key;
        bool (*value)(const runtime::App&);
        void (*set)(bool, runtime::App&);
    } switches[] = {{updates_auto_check_key, auto_check_updates_value, set_auto_check_updates},
                    {updates_auto_install_key, auto_install_updates_value, set_auto_install_updates}};
    for (const Switch& s : switches) {
        EXPECT_TRUE(s.value(app)) << s.key << " missing";
        for (auto [text, on] : {std::pair{"null", true},
                                {R"("off")", true},
                                {"0", true},
                                {"{", true},
                                {"false", false},
                                {"true", true}}) {
            write(s.key, text);
            EXPECT_EQ(s.value(app), on) << s.key << " " << text;
        }
        write(s.key, R"("off")");
        s.set(false, app);
        app.run_until_idle();
        EXPECT_EQ(stored(s.key), "false");
        EXPECT_FALSE(s.value(app));
        s.set(true, app);
        app.run_until_idle();
        EXPECT_EQ(stored(s.key), "true");
    }
    EXPECT_TRUE(agents_check_updates_value(app));
    write(agents_check_updates_key, R"("no")");
    EXPECT_TRUE(agents_check_updates_value(app));
    EXPECT_EQ(preferred_browser_value(app), "Chrome (Quillmarch Chrome)");
    write(browser_preferred_key, R"("built_in")");
    EXPECT_EQ(preferred_browser_value(app), "Built-in browser");

    // Without an updater there is no state to show and nothing to press.
    EXPECT_EQ(update_state(app), std::nullopt);
    start_update_download(app);
    restart_to_update(app);
    app.run_until_idle();

    int checks = 0, downloads = 0, restarts = 0;
    app.set_global(UpdateCheck{.check_now = [&](runtime::App&) { ++checks; }});
    EXPECT_EQ(update_state(app), UpdateState{});
    app.set_global(UpdateCheck{
        .check_now = [&](runtime::App&) { ++checks; },
        .state =
            [](const runtime::App&) {
                return UpdateState{UpdateState::Kind::Ready, "0.9.0", {}};
            },
        .start_download = [&](runtime::App&) { ++downloads; },
        .restart_to_update = [&](runtime::App&) { ++restarts; },
    });
    EXPECT_EQ(update_state(app)->text, "0.9.0");
    check_for_updates_now(app);
    start_update_download(app);
    restart_to_update(app);
    EXPECT_EQ(restarts, 0);
    app.run_until_idle();
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(restarts, 1);
}

// The store refuses every write: each row keeps showing what was stored,
// says why under its title, and says nothing once a write is taken again.
TEST_F(SettingsValues, a_refused_row_shows_what_was_stored_and_why) {
    // A running companion as its rows see it.
    CompanionSettings companion;
    app.set_global(CompanionHost{
        .current = [&](const runtime::App&) { return companion; },
        .edit = [&](const std::function<void(CompanionSettings&)>& change, runtime::App&) { change(companion); },
        .follow = [](runtime::App&) {},
    });
    const CompanionChoiceRow& colour = companion_choice_rows()[2];
    struct Row {
        std::string_view title;
        std::function<std::string(const runtime::App&)> value;
        std::function<void(runtime::App&)> change;
    };
    const auto flag = [](bool on) { return std::string(on ? "on" : "off"); };
    const SwitchRow& names = switch_rows()[0];
    const ChoiceRow& density = preference_choice_rows()[0];
    const NumberRow& ui_size = number_rows()[0];
    const Row rows[] = {
        {names.label, [&](const runtime::App& a) { return flag(switch_value(names, a)); },
         [&](runtime::App& a) { set_switch(names, !switch_value(names, a), a); }},
        {density.label, [&](const runtime::App& a) { return choice_value(density, a); },
         [&](runtime::App& a) { pick_choice(density, "Spacious", a); }},
        {ui_size.label, [&](const runtime::App& a) { return fmt::format("{}", theme::preferences(a).ui_font_size); },
         [&](runtime::App& a) { pick_number(ui_size, 20, a); }},
        {"Interface font", ui_font_value, [](runtime::App& a) { pick_ui_font("Serif", a); }},
        {"Tab size", tab_size_value, [](runtime::App& a) { pick_tab_size("8", a); }},
        {"Accent", [](const runtime::App& a) { return std::string(accent_name(theme::preferences(a).accent)); },
         [](runtime::App& a) { pick_accent(theme::Accent::Teal, a); }},
        {"Check for updates automatically", [&](const runtime::App& a) { return flag(auto_check_updates_value(a)); },
         [](runtime::App& a) { set_auto_check_updates(false, a); }},
        {"Install updates automatically", [&](const runtime::App& a) { return flag(auto_install_updates_value(a)); },
         [](runtime::App& a) { set_auto_install_updates(false, a); }},
        {"Preferred browser", preferred_browser_value,
         [](runtime::App& a) { pick_preferred_browser("Built-in browser", a); }},
        {"Theme", theme_row_value, [](runtime::App& a) { pick_theme_row("Warm Dark", a); }},
        {"Shell", shell_value, [](runtime::App& a) { pick_shell("sh", a); }},
        {"Logcat", [&](const runtime::App& a) { return flag(feature_switch_value(8, a)); },
         [](runtime::App& a) { set_feature_switch(8, false, a); }},
        {colour.label, [&](const runtime::App& a) { return companion_choice_value(colour, a); },
         [&](runtime::App& a) { pick_companion_choice(colour, "Always in colour", a); }},
        {"Show the companion", [&](const runtime::App&) { return flag(companion.on); },
         [](runtime::App& a) { set_companion_shown(false, a); }},
        {"Screen", [&](const runtime::App&) { return companion.screen; },
         [](runtime::App& a) { pick_companion_screen("HDMI-1", a); }},
        {"Shortcut", [&](const runtime::App&) { return stored(quick_chat_shortcut_key).value_or("<none>"); },
         [](runtime::App& a) { turn_off_quick_chat_shortcut(a); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        const std::string before = row.value(app);
        qm_test::refuse_settings(store(), true);
        {
            // Through the writer lane: a write made here stops the checked build.
            const store::UiThreadWritesStop stop;
            row.change(app);
            // The write runs on the store's writer lane; its answer comes back.
            app.run_until_idle();
        }
        qm_test::refuse_settings(store(), false);
        EXPECT_EQ(row.value(app), before);
        const std::optional<std::string> error = row_save_error(row.title, app);
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->starts_with("Could not save: ")) << *error;
        EXPECT_NE(error->find("refused"), std::string::npos) << *error;

        row.change(app);
        app.run_until_idle();
        EXPECT_NE(row.value(app), before);
        EXPECT_EQ(row_save_error(row.title, app), std::nullopt);
    }
    env::set_preferred_shell(std::nullopt);
}

// The program's own workers and writer lane, as in the window.
class SettingsUnderALock : public testing::AppFixture {
protected:
    SettingsUnderALock() : AppFixture(1) {
        load();
        open_window();
    }
};

TEST_F(SettingsUnderALock, a_row_picked_while_another_process_holds_the_database_waits_on_the_lane_not_the_window) {
    const std::string before = theme_row_value(app);
    qm_test::HeldDatabase held(data.path() / "quillmarch.db");
    // Back at once: the checked build stops here if the pick waits.
    pick_theme_row("Warm Dark", app);
    app.run_until_idle();
    set_switch(switch_rows()[0], !switch_value(switch_rows()[0], app), app);
    app.run_until_idle();
    ASSERT_TRUE(app.run_until([&] { return store().writer_waits_on_lock(); }));
    EXPECT_EQ(theme_row_value(app), before) << "nothing shows as stored before the store took it";
    held.release();
    ASSERT_TRUE(app.run_until([&] { return theme_row_value(app) == "Warm Dark"; }, std::chrono::seconds(60)));
    EXPECT_EQ(row_save_error("Theme", app), std::nullopt);
}

TEST_F(SettingsUnderALock, a_row_refused_by_a_lock_that_outlasts_the_busy_wait_says_so) {
    qm_test::HeldDatabase held(data.path() / "quillmarch.db");
    pick_theme_row("Warm Dark", app);
    app.run_until_idle();
    // The lane gives up after the busy wait's 5 s; the window stays free meanwhile.
    ASSERT_TRUE(app.run_until([&] { return row_save_error("Theme", app).has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(row_save_error("Theme", app), "Could not save: database is locked");
    EXPECT_NE(theme_row_value(app), "Warm Dark");
}

TEST_F(SettingsValues, the_quick_chat_buttons_store_their_value_and_apply_it_again) {
    int applied = 0;
    app.set_global(QuickChatShortcut{[&](runtime::App&) { ++applied; }});
    turn_off_quick_chat_shortcut(app);
    app.run_until_idle();
    EXPECT_EQ(stored(quick_chat_shortcut_key), R"("")");
    reset_quick_chat_shortcut(app);
    app.run_until_idle();
    EXPECT_EQ(stored(quick_chat_shortcut_key), "null");
    EXPECT_EQ(applied, 2);
}

TEST_F(SettingsValues, the_devices_tools_options_read_exactly_or_give_their_defaults) {
    EXPECT_EQ(saved_stream_quality(app), StreamQuality::Medium);
    EXPECT_FALSE(saved_logcat_wrap(app));
    struct Case {
        const char* stored;
        StreamQuality quality;
    } cases[] = {{R"("low")", StreamQuality::Low},
                 {R"("full")", StreamQuality::Full},
                 {R"("High")", StreamQuality::Medium},
                 {R"("")", StreamQuality::Medium},
                 {"3", StreamQuality::Medium}};
    for (const auto& c : cases) {
        write(stream_quality_key, c.stored);
        EXPECT_EQ(saved_stream_quality(app), c.quality) << c.stored;
    }
    write(logcat_wrap_key, "true");
    EXPECT_TRUE(saved_logcat_wrap(app));
}

TEST_F(SettingsValues, device_reports_keep_every_devices_choice) {
    report_stream_quality(2, app);
    app.run_until_idle();
    EXPECT_EQ(stored(stream_quality_key), R"("high")");
    report_mirroring("pixel", true, app);
    report_mirroring("tab", false, app);
    app.run_until_idle();
    EXPECT_EQ(load_mirror_map(store()), (MirrorMap{{"pixel", true}, {"tab", false}}));
}

}  // namespace
}  // namespace workspace
