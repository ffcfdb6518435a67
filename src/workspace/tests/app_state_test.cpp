/*
 * Checks how the workspace's shared state takes up saved settings at start and how later changes
 * reach the store. The fixture builds a fresh store in a temporary folder; a test may write raw
 * rows first, calls load() to bring the state up from them, then makes a change, lets the app run
 * until idle where the write is queued, and compares the row with what is in use. A trigger that
 * refuses inserts shows which changes depend on the write and which apply regardless. The theme
 * import tests add a fake path picker and a window that is told the outcome.
 */
#include "workspace/app_state.h"

#include <fstream>

#include <gtest/gtest.h>

#include "env/shells.h"
#include "gui/testing/fake_services.h"
#include "gui/testing/test_window.h"
#include "platform/environment.h"
#include "runtime/test_app.h"
#include "store/settings.h"
#include "test_support/environment.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "theme/fonts.h"
#include "theme/themes.h"
#include "workspace/root/actions.h"
#include "workspace/theme_mods.h"

namespace workspace {
namespace {

// Registering succeeds without doing anything and one fixed family is listed, so the theme set-up
// does not depend on the fonts installed on the machine.
class NoFonts final : public theme::TextSystem {
public:
    base::Result<void> register_fonts(std::span<const theme::FontFile>) override { return {}; }
    std::vector<std::string> family_names() override { return {"DejaVu Sans"}; }
};

// Draws an empty page, so text that a test finds in the window, such as an import notice, did not
// come from the view itself.
struct Blank {
    gui::Element render(gui::Window&, runtime::Context<Blank>&) { return gui::div().id("blank").size_full(); }
};

class AppStateTest : public ::testing::Test {
protected:
    AppStateTest() {
        // The variable belongs to the whole process, so the destructor removes it again; otherwise
        // a later test could be pointed at the folder of a finished one.
        qm_test::set_env_var("QUILLMARCH_DATA_DIR", data.path().string());
        auto opened =
            store::StoreHandle::open(data.path() / "quillmarch.db", {.clock = app.shared_clock(), .migrations = {}});
        if (!opened) ADD_FAILURE() << opened.error().with_causes();
        handle.emplace(std::move(*opened));
        app.set_global(theme::FontSetup{std::make_shared<NoFonts>(), {}});
        theme::Themes::init(app);
        services.install(app);
    }
    ~AppStateTest() override { qm_test::remove_env_var("QUILLMARCH_DATA_DIR"); }

    // Both callbacks look at the window member when they are called, not when load() runs. A test
    // can therefore load first and open its window afterwards, and until then the state sees an
    // empty list and a null main window. Calling load() again on the same app reads the records
    // anew, which the table-driven tests rely on.
    void load() {
        AppState::load_at_start(app, *handle,
                                AppWindows{.open = [this] { return windows(); },
                                           .main = [this] { return window ? &window->window() : nullptr; }});
    }
    std::vector<gui::Window*> windows() {
        if (!window) return {};
        return {&window->window()};
    }
    // The store's answer to a write asked for on the lane, once the lane has run.
    base::Result<void> answer_of(const std::function<void(AppState::Saved)>& ask) {
        // Stays empty unless the callback runs, so a write that is never answered comes back as an
        // error of its own and is not mistaken for a success.
        std::optional<base::Result<void>> answer;
        ask([&](const base::Result<void>& written, runtime::App&) { answer = written; });
        app.run_until_idle();
        if (!answer) return base::fail(base::Error("the write was never answered"));
        return *answer;
    }
    base::Result<void> switch_feature(std::uint8_t feature, bool enabled) {
        return answer_of([&](AppState::Saved saved) {
            AppState::set_feature_enabled_later(app, feature, enabled, std::move(saved));
        });
    }
    base::Result<void> choose_shell(std::string shell) {
        return answer_of(
            [&](AppState::Saved saved) { AppState::save_shell_choice_later(app, std::move(shell), std::move(saved)); });
    }
    // Blocks until the choice is settled. The outer optional is empty when no answer came, which
    // is turned into an error just as in answer_of.
    base::Result<void> chosen(Appearance appearance) {
        return app.block_on(AppState::choose_theme(app, std::move(appearance)))
            .value_or(base::fail(base::Error("the choice was never answered")));
    }
    void open_window() { window.emplace(app, app.new_entity<Blank>(), QSizeF(600, 400)); }
    const store::StoreHandle& store() const { return *handle; }
    std::optional<std::string> stored(std::string_view key) const { return store::get_setting(store(), key); }
    // Puts the exact text in the row without going through the typed savers, so malformed or
    // outdated records can be planted. The cached value is dropped afterwards; without that,
    // stored() or load() could still answer with what was read earlier.
    void write(std::string_view key, std::string_view text) {
        {
            auto conn = store().lock_conn();
            ASSERT_TRUE(store::write_setting_row(*conn, key, text));
        }
        store::forget_setting(store(), key);
    }
    // While refused, every write of a setting fails.
    void refuse_writes(bool refuse) {
        auto conn = store().lock_conn();
        // The trigger is temporary, so it lives in this connection's temp schema and not in the
        // database file. RAISE(ABORT) makes the insert fail and leaves the existing row as it was.
        // Calls must alternate: creating the trigger twice, or dropping it when it is absent, is
        // an SQL error and fails the assertion.
        auto done = refuse ? conn->execute_batch(
                                 "CREATE TEMP TRIGGER refuse BEFORE INSERT ON settings "
                                 "BEGIN SELECT RAISE(ABORT, 'refused for the test'); END;")
                           : conn->execute_batch("DROP TRIGGER temp.refuse");
        ASSERT_TRUE(done) << done.error().with_causes();
    }

    // Members are destroyed in reverse order: the window goes before the app it was built on, the
    // store handle before the app whose clock it shares, and the temporary folder last, after the
    // database in it is closed.
    qm_test::TempDir data;
    runtime::TestApp app;
    std::optional<store::StoreHandle> handle;
    gui::testing::FakeServices services;
    std::optional<gui::testing::TestWindow> window;
};

TEST_F(AppStateTest, no_record_gives_fresh_preferences_and_writes_nothing) {
    load();
    EXPECT_EQ(theme::preferences(app), theme::Preferences{});
    EXPECT_EQ(stored(preferences_key), std::nullopt);
}

TEST_F(AppStateTest, a_first_start_reads_no_features_no_shell_and_writes_no_choice) {
    // The preferred shell is process-wide, so a value is planted here to show that loading without
    // a shell record clears it and does not merely leave it unset.
    env::set_preferred_shell("zsh");
    load();
    EXPECT_TRUE(app.global<DisabledFeatures>().names.empty());
    EXPECT_EQ(env::preferred_shell(), std::nullopt);
    EXPECT_EQ(stored(appearance_key), std::nullopt);
    // Reading a missing choice gives the system appearance, but as the line above shows, that
    // default is not written to the store.
    EXPECT_EQ(load_appearance(store()), Appearance::system());
}

TEST_F(AppStateTest, saved_features_and_shell_are_in_use_from_the_start) {
    write(features_key, R"(["devices", "logcat"])");
    write(shell_key, R"("fish")");
    load();
    EXPECT_FALSE(feature_enabled(app, "devices"));
    EXPECT_FALSE(feature_enabled(app, "logcat"));
    EXPECT_TRUE(feature_enabled(app, "files"));
    EXPECT_EQ(env::preferred_shell(), "fish");
    // Three texts that name no shell: a string of spaces, a number, and a JSON string without its
    // closing quote. The first pass starts with "fish" in use, so it also shows that an unusable
    // record clears the earlier shell.
    for (const char* blank : {R"("   ")", R"(42)", R"("fish)"}) {
        write(shell_key, blank);
        store::forget_setting(store(), shell_key);
        load();
        EXPECT_EQ(env::preferred_shell(), std::nullopt) << blank;
    }
}

TEST_F(AppStateTest, switching_features_keeps_one_entry_at_the_end_of_the_list) {
    load();
    const std::uint8_t devices = 5, files = 0;
    (void)switch_feature(devices, false);
    (void)switch_feature(files, false);
    (void)switch_feature(devices, false);
    // Switching a feature off removes its name and appends it again. The list goes from
    // ["devices"] to ["devices","files"], and the second switch of devices moves that name behind
    // "files" without repeating it.
    EXPECT_EQ(stored(features_key), R"(["files","devices"])");
    EXPECT_EQ(app.global<DisabledFeatures>().names, (std::vector<std::string>{"files", "devices"}));
    // On for a feature that is not listed writes the list as it was.
    (void)switch_feature(6, true);
    EXPECT_EQ(stored(features_key), R"(["files","devices"])");
    // A name listed twice loses both entries.
    write(features_key, R"(["runs","files","runs"])");
    (void)switch_feature(6, true);
    // The list in use was still ["files","devices"] when the row was overwritten. The result
    // ["files"] shows that a switch edits the stored list, not the one in memory; feature 6 is
    // listed as "runs", and both of its entries go.
    EXPECT_EQ(stored(features_key), R"(["files"])");
    // Not saved, the stored list stays the one in use and the refusal comes back.
    refuse_writes(true);
    // Here the outcome depends on the write: the refusal reaches the caller and "files" stays off.
    EXPECT_FALSE(switch_feature(files, true));
    EXPECT_FALSE(feature_enabled(app, "files"));
    EXPECT_EQ(stored(features_key), R"(["files"])");
    // A tool the user opens turns on for the run all the same.
    AppState::turn_feature_on(app, files);
    EXPECT_TRUE(feature_enabled(app, "files"));
    EXPECT_EQ(stored(features_key), R"(["files"])");
}

TEST_F(AppStateTest, the_stored_shell_choice_is_used_at_once_and_empty_means_the_default) {
    load();
    EXPECT_TRUE(choose_shell("zsh"));
    EXPECT_EQ(env::preferred_shell(), "zsh");
    EXPECT_TRUE(choose_shell(""));
    // The default is stored as an empty JSON string, so the row exists, while the preferred shell
    // in use becomes nullopt.
    EXPECT_EQ(stored(shell_key), R"("")");
    EXPECT_EQ(env::preferred_shell(), std::nullopt);
    refuse_writes(true);
    EXPECT_FALSE(choose_shell("fish"));
    EXPECT_EQ(env::preferred_shell(), std::nullopt);
    EXPECT_EQ(stored(shell_key), R"("")");
    // This setting outlives the fixture, so it is cleared for whichever test runs next in the
    // process.
    env::set_preferred_shell(std::nullopt);
}

TEST_F(AppStateTest, a_saved_choice_ends_the_preview_even_when_it_could_not_be_saved) {
    load();
    open_window();
    window->window().set_appearance(gui::Appearance::Dark);
    // The preview is a light theme on a dark window, so the final check can tell the possible
    // results apart: "Warm Light" would mean the preview survived, "One Dark" that the refused
    // choice was applied, and "Modern Dark" that the system choice is back in use.
    theme::Themes::set_preview(app, theme::ParsedTheme{*theme::Themes::find(app, "Warm Light"), std::nullopt});
    refuse_writes(true);
    (void)chosen(Appearance::named("One Dark"));
    EXPECT_EQ(theme::Themes::global(app).preview, nullptr);
    EXPECT_EQ(theme::Themes::active_theme(app)->name, "Modern Dark");
}

TEST_F(AppStateTest, the_light_and_dark_switch_pins_or_pairs_the_theme_in_use) {
    load();
    open_window();
    struct Case {
        const char* saved;
        theme::Mode asked;
        const char* after;
    } cases[] = {
        // "system" on a dark window pins the dark theme in use.
        {R"("system")", theme::Mode::Dark, R"({"theme":"Modern Dark"})"},
        {R"({"theme":"One Dark"})", theme::Mode::Dark, R"({"theme":"One Dark"})"},
        {R"({"theme":"Warm Light"})", theme::Mode::Dark, R"({"theme":"Warm Dark"})"},
        {R"({"theme":"Warm Dark"})", theme::Mode::Light, R"({"theme":"Warm Light"})"},
    };
    for (const auto& c : cases) {
        write(appearance_key, c.saved);
        // Writing the row does not change the theme in use. This makes the app take up the planted
        // choice, so each case starts from its own theme and not from the result of the case
        // before.
        AppState::reapply_appearance(app);
        window->window().set_appearance(gui::Appearance::Dark);
        // A theme already in the mode asked for is kept, as with "One Dark". Otherwise its partner
        // is chosen: "Warm Light" asked for dark becomes "Warm Dark", and the reverse for light.
        AppState::use_mode_appearance(app, c.asked);
        app.run_until_idle();
        EXPECT_EQ(stored(appearance_key), c.after) << c.saved;
    }
}

TEST_F(AppStateTest, an_unreadable_record_is_left_in_the_store) {
    // "purple" is not a known accent, which makes the whole record unreadable. Defaults are used
    // for the run, but the text is not overwritten with them.
    write(preferences_key, R"({"accent":"purple"})");
    load();
    EXPECT_EQ(theme::preferences(app), theme::Preferences{});
    EXPECT_EQ(stored(preferences_key), R"({"accent":"purple"})");
}

// A size moves only if it equals the old default for the record's version. Without a version those
// are 14, 13 and 13 for ui, code and terminal; for version 1 they are 18, 15 and 15. So in an
// unversioned record a ui size of 14 becomes 16 while 15 is kept as the user's own, and in version
// 1 a terminal size of 12 survives.
TEST_F(AppStateTest, older_default_sizes_are_upgraded_and_written_back) {
    struct Case {
        const char* record;
        float ui, code, terminal;
    } cases[] = {
        {R"({})", 16, 14, 14},
        {R"({"ui_font_size":14,"code_font_size":13})", 16, 14, 14},
        {R"({"sizes_version":1,"ui_font_size":18,"code_font_size":15,"terminal_font_size":12})", 16, 14, 12},
        {R"({"sizes_version":1,"ui_font_size":18,"code_font_size":15,"terminal_font_size":15})", 16, 14, 14},
        {R"({"ui_font_size":15,"code_font_size":13,"terminal_font_size":13})", 15, 14, 14},
    };
    for (const auto& c : cases) {
        write(preferences_key, c.record);
        store::forget_setting(store(), preferences_key);
        load();
        theme::Preferences p = theme::preferences(app);
        EXPECT_EQ(p.ui_font_size, c.ui) << c.record;
        EXPECT_EQ(p.code_font_size, c.code) << c.record;
        EXPECT_EQ(p.terminal_font_size, c.terminal) << c.record;
        EXPECT_EQ(p.sizes_version, 2u);
        // The upgraded record is saved as version 2, so the next start does not take a size the
        // user has since picked for an old default.
        EXPECT_EQ(stored(preferences_key), preferences_text(p)) << c.record;
    }
    // A current record is used as read and not written.
    write(preferences_key, R"({"sizes_version":2,"ui_font_size":14})");
    store::forget_setting(store(), preferences_key);
    load();
    EXPECT_EQ(theme::preferences(app).ui_font_size, 14.0f);
    EXPECT_EQ(stored(preferences_key), R"({"sizes_version":2,"ui_font_size":14})");
}

// The conversion needs both records: "dark" alone gives "Modern Dark", but with dark_theme set to
// "warm" in the preferences it gives "Warm Dark". "system" is not pinned to a theme, and a named
// theme that is not found stays in the row.
TEST_F(AppStateTest, a_stored_light_or_dark_becomes_the_theme_it_stands_for) {
    struct Case {
        const char* stored;
        const char* preferences;
        const char* after;
    } cases[] = {
        {R"("dark")", R"({"sizes_version":2})", R"({"theme":"Modern Dark"})"},
        {R"("dark")", R"({"sizes_version":2,"dark_theme":"warm"})", R"({"theme":"Warm Dark"})"},
        {R"("light")", R"({"sizes_version":2})", R"({"theme":"Modern Light"})"},
        {R"("system")", R"({"sizes_version":2})", R"("system")"},
        {R"({"theme":"Gone"})", R"({"sizes_version":2})", R"({"theme":"Gone"})"},
    };
    for (const auto& c : cases) {
        write(appearance_key, c.stored);
        write(preferences_key, c.preferences);
        store::forget_setting(store(), appearance_key);
        store::forget_setting(store(), preferences_key);
        load();
        EXPECT_EQ(stored(appearance_key), c.after) << c.stored << " " << c.preferences;
    }
    EXPECT_EQ(theme::Themes::global(app).themes_dir, data.path() / "themes");
}

TEST_F(AppStateTest, a_choice_that_could_not_be_saved_is_not_applied) {
    load();
    open_window();
    EXPECT_TRUE(chosen(Appearance::named("Warm Dark")));
    EXPECT_EQ(theme::Themes::active_theme(app)->name, "Warm Dark");
    EXPECT_EQ(load_appearance(store()), Appearance::named("Warm Dark"));
    refuse_writes(true);
    // The refused save decides the outcome: the call reports failure and "Warm Dark" stays active.
    // Once writes work again, the same kind of choice goes through.
    EXPECT_FALSE(chosen(Appearance::named("Modern Light")));
    EXPECT_EQ(theme::Themes::active_theme(app)->name, "Warm Dark");
    refuse_writes(false);
    EXPECT_TRUE(chosen(Appearance::light()));
    EXPECT_EQ(theme::Themes::active_theme(app)->name, "Modern Light");
}

TEST_F(AppStateTest, the_chat_width_is_used_whether_or_not_it_was_saved) {
    load();
    AppState::set_chat_width(app, theme::ChatWidth::Wide);
    // Read before the app has run, so the new width is in use without waiting for the write. A
    // theme choice behaves the other way round and is dropped when its save fails.
    EXPECT_EQ(theme::preferences(app).chat_width, theme::ChatWidth::Wide);
    app.run_until_idle();
    EXPECT_NE(stored(preferences_key)->find(R"("chat_width":"wide")"), std::string::npos);
    refuse_writes(true);
    AppState::set_chat_width(app, theme::ChatWidth::Full);
    EXPECT_EQ(theme::preferences(app).chat_width, theme::ChatWidth::Full);
    app.run_until_idle();
    // The refused write leaves "wide" in the row while "full" stays in use for this run.
    EXPECT_NE(stored(preferences_key)->find(R"("chat_width":"wide")"), std::string::npos);
}

TEST_F(AppStateTest, zoom_moves_the_three_sizes_within_their_limits) {
    load();
    // Thirty steps are enough to hit every floor. Each size stops at its own: from 16, 14 and 14
    // they come down to 11, 10 and 9. One step in then moves the ui size by half a point, to 11.5.
    for (int i = 0; i < 30; ++i) AppState::zoom_out(app);
    theme::Preferences p = theme::preferences(app);
    EXPECT_EQ(p.ui_font_size, 11.0f);
    EXPECT_EQ(p.code_font_size, 10.0f);
    EXPECT_EQ(p.terminal_font_size, 9.0f);
    AppState::zoom_in(app);
    EXPECT_EQ(theme::preferences(app).ui_font_size, 11.5f);
    AppState::reset_zoom(app);
    p = theme::preferences(app);
    EXPECT_EQ(p.ui_font_size, 16.0f);
    EXPECT_EQ(p.terminal_font_size, 14.0f);
}

TEST_F(AppStateTest, device_mirroring_is_remembered_per_device) {
    load();
    AppState::set_device_mirroring(app, "pixel-7", true);
    AppState::set_device_mirroring(app, "tab", false);
    AppState::set_device_mirroring(app, "pixel-7", false);
    app.run_until_idle();
    // The later value for "pixel-7" replaces the earlier one, and false is stored as an entry of
    // its own rather than by leaving the device out.
    EXPECT_EQ(load_mirror_map(store()), (MirrorMap{{"pixel-7", false}, {"tab", false}}));
}

class ThemeImport : public AppStateTest {
protected:
    std::string file(std::string_view name, std::string_view bytes) {
        auto path = data.path() / name;
        // Binary mode keeps the bytes exactly as given; text mode may rewrite line endings on some
        // platforms.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    // Plays a whole import: asks for it in the current window, checks the request the picker
    // received, answers it, lets the import finish and draws the window so the notice can be
    // looked up. An empty optional is a cancelled picker. The request count must be exactly one,
    // so call this once per test.
    void pick(std::optional<std::vector<QString>> paths, bool close_first = false) {
        theme_mods::import_theme(window->window(), app);
        ASSERT_EQ(services.paths->requests.size(), 1u);
        EXPECT_EQ(services.paths->requests.front().options.confirm_label, "Import");
        EXPECT_FALSE(services.paths->requests.front().options.multiple);
        // Another window opened meanwhile is not the one that asked.
        if (close_first) {
            window.reset();
            open_window();
        }
        services.paths->answer(std::move(paths));
        app.run_until_idle();
        window->draw();
    }
};

TEST_F(ThemeImport, a_theme_is_saved_chosen_and_announced) {
    load();
    open_window();
    std::string path = file("night.json", R"({"name": "Night Owl", "type": "dark",
        "colors": {"editor.background": "#011627"}})");
    pick(std::vector<QString>{QString::fromStdString(path)});
    // The name comes from the JSON, not from the file name "night.json", and the same name is what
    // gets stored as the choice.
    EXPECT_EQ(window->text("theme-import"), "Imported \u201cNight Owl\u201d.");
    EXPECT_EQ(stored(appearance_key), R"({"theme":"Night Owl"})");
    EXPECT_EQ(theme::Themes::active_theme(app)->name, "Night Owl");
}

TEST_F(ThemeImport, a_window_closed_before_the_outcome_is_told_nothing_and_the_theme_is_still_chosen) {
    load();
    open_window();
    std::string path = file("night.json", R"({"name": "Night Owl", "type": "dark",
        "colors": {"editor.background": "#011627"}})");
    pick(std::vector<QString>{QString::fromStdString(path)}, true);
    EXPECT_EQ(theme::Themes::active_theme(app)->name, "Night Owl");
    // The count is taken on the replacement window; the notice belonged to the one that was closed
    // and is not passed on.
    EXPECT_EQ(window->window().notification_count(), 0u);
}

TEST_F(ThemeImport, a_file_that_is_not_text_is_refused_with_a_warning) {
    load();
    open_window();
    // The first byte, 0x89, cannot begin a UTF-8 character, so the file is refused as text before
    // its contents could count as a theme.
    pick(std::vector<QString>{QString::fromStdString(file("logo.png", "\x89PNG\r\n\x1a\n\xff\xfe"))});
    EXPECT_EQ(window->text("theme-import"), "That theme could not be imported: stream did not contain valid UTF-8");
    EXPECT_EQ(stored(appearance_key), std::nullopt);
}

TEST_F(ThemeImport, cancelling_changes_nothing_and_shows_nothing) {
    load();
    open_window();
    pick(std::nullopt);
    EXPECT_FALSE(window->exists("theme-import"));
    EXPECT_EQ(window->window().notification_count(), 0u);
    EXPECT_EQ(stored(appearance_key), std::nullopt);
}

// Hosts the theme buttons and counts the design actions that reach it. The handler holds only a
// weak handle, so the element tree does not keep the row alive, and an update after the row is
// gone is ignored.
struct ThemeRow {
    int designs = 0;
    gui::FocusHandle focus;
    gui::Element render(gui::Window& window, runtime::Context<ThemeRow>& cx) {
        auto self = cx.weak_entity();
        return gui::div()
            .id("page")
            .size_full()
            .track_focus(focus)
            .on_action<DesignTheme>([self](const DesignTheme&, gui::Window&, runtime::App& app) {
                (void)self.update(app, [](ThemeRow& row, auto&) { ++row.designs; });
            })
            .child(theme_mods::theme_buttons(window, cx.app()));
    }
};

TEST_F(ThemeImport, the_theme_buttons_design_import_and_open_the_folder) {
    load();
    auto row = app.new_entity<ThemeRow>();
    gui::testing::TestWindow w(app, row, {700, 200});
    // Puts the focus on the page that carries the DesignTheme handler, so that the action sent by
    // the button can arrive there.
    w.window().focus(row.read(app).focus);
    EXPECT_EQ(w.text("design-theme"), "Design with an agent");
    EXPECT_EQ(w.text("import-theme"), "Import");
    EXPECT_EQ(w.text("theme-folder"), "Open themes folder");
    w.click("design-theme");
    app.run_until_idle();
    EXPECT_EQ(row.read(app).designs, 1);
    w.click("theme-folder");
    // The folder has to exist by the time the desktop is asked to open it.
    EXPECT_TRUE(std::filesystem::is_directory(data.path() / "themes"));
    ASSERT_EQ(services.desktop->opened.size(), 1u);
    EXPECT_EQ(services.desktop->opened[0].toLocalFile().toStdString(), (data.path() / "themes").string());
    w.click("import-theme");
    ASSERT_EQ(services.paths->requests.size(), 1u);
    EXPECT_EQ(services.paths->requests.front().options.confirm_label, "Import");
}

}  // namespace
}  // namespace workspace
