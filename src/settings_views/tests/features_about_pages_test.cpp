// The Features, Companion, Shortcuts and About pages, each driven through
// the controls the settings dialog draws.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/program_version.h"
#include "gui/keys/keymap.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "platform/environment.h"
#include "settings_views/settings_dialog.h"
#include "store/settings.h"
#include "test_support/environment.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"
#include "workspace/app/companion_settings.h"
#include "workspace/app/explorer_menu.h"
#include "workspace/app/settings_values.h"
#include "workspace/app/tests/app_fixture.h"
#include "workspace/root/keys.h"
#include "workspace/screen/companion_button.h"
#include "workspace/updates/feed.h"

namespace settings_views {
namespace {

namespace fs = std::filesystem;
using workspace::UpdateState;

// Zero-based positions in the dialog's page list, used to build ids such as settings-page-11. The
// shortcuts test also spells 13 out in an element id, so a page added before these moves both.
constexpr std::size_t features = 11, companion = 12, shortcuts = 13, about = 14;

// An environment variable set for the test and put back after it.
class ScopedVar {
public:
    // The old value is read in the initialiser list, before the body overwrites it; nullopt
    // records that the variable was not set.
    ScopedVar(const char* name, const std::string& value) : m_name(name), m_before(platform::env_var(name)) {
        qm_test::set_env_var(name, value);
    }
    // A variable that was unset is removed rather than set to an empty text, because code reading
    // it can tell the two apart.
    ~ScopedVar() {
        if (m_before)
            qm_test::set_env_var(m_name, *m_before);
        else
            qm_test::remove_env_var(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_before;
};

class LaterPages : public workspace::testing::AppFixture {
protected:
    // Runs before the test body, so a variable set by ScopedVar counts for what is read from
    // open_at onwards and not for load().
    LaterPages() {
        load();
        window.emplace(app, app.new_entity<workspace::testing::Blank>(), QSizeF(1100, 820));
    }

    gui::testing::TestWindow& w() { return *window; }

    // Fills in only the list of screens, which the Companion page shows; the other lists of the
    // opening keep their defaults. The draw comes before show() because the click looks for its
    // target in what was drawn.
    void open_at(std::size_t page) {
        workspace::SettingsOpening opening;
        opening.screens = {{"7c1f0a52-4e58-4b8e-9a8e-0d3f3b2a6c11", "Screen 1 (main) · 1920 × 1080"}};
        dialog = open_settings_dialog(std::move(opening), w().window(), app);
        w().draw();
        show(page);
    }
    void show(std::size_t page) {
        w().click("settings-page-" + std::to_string(page));
        settle();
    }
    // Queued work runs first and the draw comes second, so that the frame the assertions read
    // shows its results.
    void settle() {
        app.run_until_idle();
        w().draw();
    }
    // After a change the dialog was not told of, as a window redraws on its own.
    void refresh() {
        w().window().request_frame();
        settle();
    }
    void click(std::string_view id) {
        w().click(id);
        settle();
    }
    // A switch that is not drawn, or has no checked state, reads as off as well. A false result
    // therefore does not prove that the row exists; a true one does.
    bool on(std::string_view switch_id) const {
        const gui::FrameNode* node = window->find(switch_id);
        return node && node->element->checked.value_or(false);
    }
    void search(std::string_view typed) {
        w().click("settings-search-input");
        w().press("secondary-a backspace");
        w().type(typed);
        settle();
    }

    std::shared_ptr<SettingsDialog> dialog;
};

// The words in the row ids, in display order; the index is the digit used in shown_off. The stored
// names are different for three of them: git is changes, prs is pulls and run is runs.
const char* const feature_titles[] = {"files", "git",   "prs",      "browser", "devices",
                                      "run",   "tests", "terminal", "logcat"};
std::string switch_of(std::string_view title) { return "settings-row-" + std::string(title) + "-switch"; }

// The cases share one dialog. Each resets both the stored list and the running one, then clicks,
// then compares the stored text and the nine switches.
TEST_F(LaterPages, the_tool_switches_show_and_write_the_switched_off_list) {
    struct Case {
        const char* name;
        std::optional<const char*> stored;
        std::vector<const char*> clicked;
        // nullopt means that the stored text must be left as it was, so a case without clicks also
        // checks that showing the page writes nothing, not even a tidied list.
        std::optional<const char*> written;
        std::string shown_off;  // the rows shown off, by display position
    } cases[] = {
        {"nothing stored", std::nullopt, {}, std::nullopt, ""},
        {"off in the order switched", std::nullopt, {"devices", "logcat"}, R"(["devices","logcat"])", "48"},
        {"on again leaves the rest", R"(["devices","logcat"])", {"devices"}, R"(["logcat"])", "8"},
        {"a name twice and an unknown one", R"(["devices","devices","bogus"])", {}, std::nullopt, "4"},
        {"on drops both, the unknown one stays", R"(["devices","devices","bogus"])", {"devices"}, R"(["bogus"])", ""},
        {"off again goes to the end",
         R"(["devices","devices","bogus"])",
         {"devices", "devices"},
         R"(["bogus","devices"])",
         "4"},
        {"all nine off",
         std::nullopt,
         {"files", "git", "prs", "browser", "devices", "run", "tests", "terminal", "logcat"},
         R"(["files","changes","pulls","browser","devices","runs","tests","terminal","logcat"])",
         "012345678"},
    };
    open_at(features);
    for (const Case& c : cases) {
        if (c.stored)
            write(workspace::features_key, *c.stored);
        else
            write(workspace::features_key, "[]");
        // write() changes only the store. The running program's list is installed separately, from
        // the same text, so that the two agree when the clicks begin and nothing of the case
        // before is left.
        workspace::install_disabled_features(app, store::get_json_setting(store(), workspace::features_key));
        refresh();
        // In the last but one case the first click on devices drops both copies and leaves
        // ["bogus"]; the second adds it at the end and gives ["bogus","devices"].
        for (const char* title : c.clicked) click(switch_of(title));
        EXPECT_EQ(stored(workspace::features_key), c.written ? std::optional<std::string>(*c.written)
                                                             : std::optional<std::string>(c.stored.value_or("[]")))
            << c.name;
        std::string off;
        for (std::size_t i = 0; i < std::size(feature_titles); ++i)
            if (!on(switch_of(feature_titles[i]))) off += std::to_string(i);
        EXPECT_EQ(off, c.shown_off) << c.name;
    }
    // Every row stays, in display order: Terminal eighth, after Tests.
    for (std::size_t i = 1; i < std::size(feature_titles); ++i)
        EXPECT_LT(w().bounds("settings-row-" + std::string(feature_titles[i - 1])).top(),
                  w().bounds("settings-row-" + std::string(feature_titles[i])).top())
            << feature_titles[i];
    EXPECT_EQ(w().text("settings-row-terminal-title"), "Terminal");
    EXPECT_EQ(w().text("settings-row-git-help"), "Changes to review, branches, history and stashes.");
}

// As the other rows do: the switch shows what the next start reads, and
// the row says why it did not change.
TEST_F(LaterPages, a_refused_write_of_the_tools_is_told_under_the_row_and_the_switch_shows_what_is_stored) {
    open_at(features);
    // Captured from here, after opening, so that only the refused click can account for the single
    // warning expected below.
    qm_test::LogCapture log;
    refuse_writes(true);
    click(switch_of("run"));
    EXPECT_TRUE(on(switch_of("run")));
    EXPECT_TRUE(workspace::feature_enabled(app, "runs"));
    EXPECT_TRUE(w().text("settings-row-run-error").starts_with("Could not save: "))
        << w().text("settings-row-run-error");
    const auto warnings = log.messages("WARN", "qm_workspace");
    ASSERT_EQ(warnings.size(), 1u) << log.text();
    EXPECT_TRUE(warnings[0].starts_with("saving features failed: ")) << warnings[0];
}

TEST_F(LaterPages, the_open_with_switch_shows_the_entry_file_and_writes_it) {
    // The temporary folder is declared before the variable, so it is destroyed after it:
    // XDG_DATA_HOME is put back before its folder goes. Set before open_at, the variable makes the
    // switch look and write in this folder, not in the user's own.
    qm_test::TempDir home;
    ScopedVar data_home("XDG_DATA_HOME", home.path().string());
    open_at(features);
    EXPECT_EQ(w().text("settings-row-open-with-title"), "Show \u201cOpen with Quillmarch\u201d in the file manager");
    EXPECT_FALSE(on("settings-row-open-with-switch"));
    // Below the nine tools, and reached by scrolling the page.
    w().scroll("settings-content", {0, -2000});
    settle();
    // Makes sure that scrolling brought the row into the visible part of the page; otherwise the
    // click below could not land on it.
    ASSERT_LE(w().bounds("settings-row-open-with").bottom(), w().bounds("settings-content").bottom());
    click("settings-row-open-with-switch");
    EXPECT_TRUE(fs::exists(home.path() / "applications" / "quillmarch.desktop"));
    EXPECT_TRUE(on("settings-row-open-with-switch"));
    // Removed by hand: the switch follows the file.
    fs::remove(home.path() / "applications" / "quillmarch.desktop");
    refresh();
    EXPECT_FALSE(on("settings-row-open-with-switch"));
}

// First without a companion host, where the page falls back on defaults, then with one whose
// settings are a local variable that the test can read back.
TEST_F(LaterPages, the_companion_rows_show_its_defaults_and_change_the_running_one) {
    open_at(companion);
    // No companion yet: its defaults show and every row is there.
    EXPECT_TRUE(on("settings-row-show-the-companion-switch"));
    for (auto [row, shown] :
         {std::pair{"character", "Dog"}, {"size", "Medium"}, {"colour", "Grey at rest"}, {"corner", "Bottom right"}})
        EXPECT_EQ(w().text(std::string("settings-row-") + row + "-choice"), shown) << row;
    // One screen: its one option, which stands for none chosen too.
    EXPECT_EQ(w().text("settings-row-screen-choice"), "Screen 1 (main) · 1920 × 1080");
    EXPECT_TRUE(w().exists("companion-try"));
    click("companion-try");

    workspace::CompanionSettings settings;
    int demos = 0;
    app.set_global(workspace::CompanionHost{
        .current = [&](const runtime::App&) { return settings; },
        .edit = [&](const std::function<void(workspace::CompanionSettings&)>& change,
                    runtime::App&) { change(settings); },
        .follow = [](runtime::App&) {},
    });
    app.set_global(workspace::CompanionDemo{[&](runtime::App&) { ++demos; }});
    click("settings-row-show-the-companion-switch");
    EXPECT_FALSE(settings.on);
    EXPECT_FALSE(on("settings-row-show-the-companion-switch"));
    // A choice takes two clicks: the first opens the list, the second picks by zero-based option.
    // Option 1 of the corners is "Bottom left".
    click("settings-row-corner-choice");
    click("settings-row-corner-choice-1");
    EXPECT_EQ(settings.corner, 1);
    EXPECT_EQ(w().text("settings-row-corner-choice"), "Bottom left");
    click("settings-row-screen-choice");
    click("settings-row-screen-choice-0");
    EXPECT_EQ(settings.screen, "7c1f0a52-4e58-4b8e-9a8e-0d3f3b2a6c11");
    EXPECT_EQ(stored(workspace::companion_key), workspace::companion::settings_text(settings));
    // Taken before the demo to show that trying the companion saves nothing.
    const auto before = stored(workspace::companion_key);
    click("companion-try");
    EXPECT_EQ(demos, 1);
    EXPECT_EQ(stored(workspace::companion_key), before);
}

TEST_F(LaterPages, the_shortcuts_page_shows_the_sheet_in_one_column) {
    open_at(shortcuts);
    EXPECT_TRUE(w().exists("shortcuts-group-0"));
    EXPECT_FALSE(w().exists("shortcuts-column-1"));
    // The 13 is the position of the Shortcuts page. The sheet must fill its group, give or take
    // one pixel.
    EXPECT_NEAR(w().bounds("settings-shortcuts").width(), w().bounds("settings-group-13-0").width(), 1.0);
}

TEST_F(LaterPages, about_tells_the_data_folder_and_the_updates_without_an_updater) {
    // HOME becomes the parent of the data folder, so that the page can shorten the path: with data
    // in /tmp/x, HOME is /tmp and the line shows ~/x.
    ScopedVar home("HOME", data.path().parent_path().string());
    open_at(about);
    // The text of a line runs straight on into its button's label, hence "Open" right after the
    // folder name, and "Check now" after the update line below.
    EXPECT_EQ(w().text("about-data-line"), "Your data: ~/" + data.path().filename().string() + "Open");
    click("open-data-folder");
    ASSERT_EQ(services.desktop->revealed.size(), 1u);
    EXPECT_EQ(fs::path(services.desktop->revealed[0].toStdString()), data.path());
    EXPECT_EQ(w().text("about-privacy-line"), "Everything stays on this computer: there is no Quillmarch server.");
    // No tour yet: its line without a button.
    EXPECT_TRUE(w().exists("about-tour-line"));
    EXPECT_FALSE(w().exists("show-welcome-tour"));
    const std::string version(base::program_version());
    const std::string told = w().text("about-version-line");
    EXPECT_TRUE(told.starts_with("Quillmarch " + version + " \u00b7 ") && told.ends_with(" licence")) << told;
    // Without an updater the check is offered all the same; it finds nothing to ask.
    EXPECT_EQ(w().text("about-update"), "Not checked yet.Check now");
    EXPECT_TRUE(w().enabled("check-updates"));
    click("check-updates");
    click("open-repository");
    // Exactly one opened address after two clicks: the update check opened nothing.
    ASSERT_EQ(services.desktop->opened.size(), 1u);
    EXPECT_TRUE(services.desktop->opened[0].toString().startsWith("https://github.com/"));

    // A string in place of a flag reads as on; switching writes the flag.
    write(workspace::updates_auto_check_key, R"("yes")");
    refresh();
    EXPECT_TRUE(on("settings-row-check-for-updates-automatically-switch"));
    EXPECT_TRUE(on("settings-row-install-updates-automatically-switch"));
    click("settings-row-check-for-updates-automatically-switch");
    EXPECT_EQ(stored(workspace::updates_auto_check_key), "false");
    click("settings-row-install-updates-automatically-switch");
    EXPECT_EQ(stored(workspace::updates_auto_install_key), "false");
    EXPECT_FALSE(on("settings-row-install-updates-automatically-switch"));
}

TEST_F(LaterPages, about_offers_the_updaters_one_action_and_the_tour_once_they_exist) {
    // The callback below captures this variable by reference, so assigning to it and refreshing
    // moves the page to another state without a new global.
    UpdateState state{UpdateState::Kind::Manual, "0.9.0", {}};
    int restarts = 0, tours = 0;
    app.set_global(workspace::UpdateCheck{.state = [&](const runtime::App&) { return state; },
                                          .restart_to_update = [&](runtime::App&) { ++restarts; }});
    app.set_global(workspace::TourOpener{[&](gui::Window&, runtime::App&) { ++tours; }});
    open_at(about);
    click("open-release");
    click("open-repository");
    ASSERT_EQ(services.desktop->opened.size(), 2u);
    // The same repository as the updater's feed at GitHub.
    EXPECT_EQ(services.desktop->opened[0].toString().toStdString(),
              "https://github.com/Tamberline/Quillmarch/releases/latest");
    EXPECT_EQ(services.desktop->opened[1].toString().toStdString(), "https://github.com/Tamberline/Quillmarch");
    EXPECT_TRUE(workspace::updates::release_sources().sources[0].feed.starts_with(
        std::string(workspace::updates::repository_page) + "/releases/"));
    // While the updater works, the check waits in the kit's loading state.
    int checks = 0;
    // Adds check_now to the installed UpdateCheck and leaves its state and restart callbacks in
    // place; a fresh global would have to repeat them.
    app.update_global<workspace::UpdateCheck>(
        [&](workspace::UpdateCheck& check) { check.check_now = [&](runtime::App&) { ++checks; }; });
    // The download case has 1048576 of 4194304, a quarter, which is the 25% expected after the
    // loop, where this last state still holds.
    for (UpdateState busy : {UpdateState{UpdateState::Kind::Checking, "", {}},
                             UpdateState{UpdateState::Kind::Downloading, "0.9.0", {{1048576, 4194304}}}}) {
        state = busy;
        refresh();
        EXPECT_TRUE(w().exists("check-updates-spinner")) << w().text("about-update");
        EXPECT_FALSE(w().enabled("check-updates"));
        click("check-updates");
    }
    EXPECT_EQ(checks, 0);
    EXPECT_EQ(w().text("about-update"), "Downloading Quillmarch 0.9.0\u2026 25%Check now");
    state = {UpdateState::Kind::Ready, "0.9.0", {}};
    // Takes the pointer off the buttons, since a hovered button may be drawn in another colour
    // than the one compared below.
    w().move_mouse(QPointF(1, 1));
    refresh();
    const gui::FrameNode& restart = w().get("restart-to-update");
    ASSERT_TRUE(restart.style().background);
    EXPECT_EQ(restart.style().background->color, kit::color(app, "button.primary.background"))
        << "restarting is the step the page invites";
    click("restart-to-update");
    EXPECT_EQ(restarts, 1);

    click("show-welcome-tour");
    EXPECT_EQ(tours, 1);
    // The tour is counted and the settings dialog is gone: opening the tour closes it.
    EXPECT_EQ(w().window().dialog_count(), 0u);
}

// The typed words need not appear in the row's id: "gray" and "color" both lead to the colour row,
// "onboarding" to the tour. "KEYBOARD" checks that upper case makes no difference.
TEST_F(LaterPages, the_search_finds_the_later_pages_rows_by_their_words) {
    struct Case {
        const char* typed;
        const char* found;
    } cases[] = {
        {"right-click", "settings-row-open-with"},
        {"onboarding", "about-tour"},
        {"mirror", "settings-row-check-for-updates-automatically"},
        {"gray", "settings-row-colour"},
        {"color", "settings-row-colour"},
        {"KEYBOARD", "settings-shortcuts"},
        {"panel", "settings-row-logcat"},
    };
    open_at(features);
    for (const Case& c : cases) {
        search(c.typed);
        EXPECT_TRUE(w().exists(c.found)) << c.typed;
    }
}

// Pictures of the four pages in both themes where QM_SCREENSHOTS says, for
// a person to look at.
TEST_F(LaterPages, pictures_of_the_pages) {
    const char* out = std::getenv("QM_SCREENSHOTS");
    if (!out) GTEST_SKIP() << "QM_SCREENSHOTS names no folder for the pictures";
    kit::use_builtin_icons();
    gui::Keymap keymap;
    keymap.add_bindings(workspace::bind_workspace_keys());
    app.set_global(std::move(keymap));
    open_at(features);
    for (const char* theme : {"Modern Light", "Modern Dark"}) {
        auto chosen = app.block_on(workspace::AppState::choose_theme(app, workspace::Appearance::named(theme)));
        ASSERT_TRUE(chosen && *chosen);
        for (auto [page, name] :
             {std::pair{features, "features"}, {companion, "companion"}, {shortcuts, "shortcuts"}, {about, "about"}}) {
            show(page);
            // "Modern " is seven characters long, so index 7 is the L of Light or the D of Dark. A
            // theme with another prefix would need another test here.
            const QString mode = theme[7] == 'L' ? "light" : "dark";
            w().screenshot().save(QString("%1/settings-%2-%3.png").arg(out, name, mode));
            // The Features page gets a second picture, scrolled down to the open-with row that
            // lies below the tools.
            if (page != features) continue;
            w().scroll("settings-content", {0, -2000});
            settle();
            w().screenshot().save(QString("%1/settings-features-system-%2.png").arg(out, mode));
        }
    }
}

}  // namespace
}  // namespace settings_views
