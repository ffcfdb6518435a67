// The Tests panel drawn in a test window: its header while jobs run, the
// tick, the width-driven layouts, the forms, and the room's road of a run,
// a repair and a kept password.

#include "uitest_views/tests_panel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <semaphore>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>

#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "platform/drive_map.h"
#include "platform/root.h"
#include "remote/drive_looks.h"
#include "runtime/test_app.h"
#include "store/credentials.h"
#include "store/kept_typing.h"
#include "store/settings.h"
#include "store/writer_lane.h"
#include "test_support/refused_settings.h"
#include "test_support/refusing_credentials.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "theme/themes.h"
#include "uitest/report.h"
#include "uitest/runner/install.h"
#include "uitest/runner/recording.h"
#include "uitest/test_files.h"
#include "workspace/app_state.h"

namespace uitest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
// Several keys below carry this number as text: "tests.commands.3", "tests.new.3" and
// "tests:3:password". They must change with it.
constexpr std::int64_t project = 3;

Step open_step() { return steps::Open{"https://example.test/app/"}; }
Step click(std::string name) { return steps::Click{.target = Element{.name = std::move(name)}}; }

// Sets up an application with a data folder, a project folder and a password store kept in memory.
// A test first writes files with add_test and add_report, then calls open(), which loads and draws
// them. From there it acts through clicks or update() and reads the window's text, the panel's
// state or the events gathered in `seen`.
class Panel : public testing::Test {
protected:
    // The data folder's variable comes first, ahead of anything that may ask for it. The password
    // store is replaced for the whole process, so no test reads or changes the real one of the
    // computer.
    Panel() {
        ::setenv("QUILLMARCH_DATA_DIR", data.path().c_str(), 1);
        kit::use_builtin_icons();
        theme::Themes::init(app);
        theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
        store::set_credential_backend(credentials);
        // The workspace's folder, held as the workspace model holds it: its
        // tests are written only beneath a held folder.
        EXPECT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(folder.path())));
    }
    // Both settings belong to the process and would otherwise reach the next test. This body runs
    // before the members are destroyed, so the folder still exists when the variable is dropped.
    ~Panel() override {
        store::set_credential_backend(nullptr);
        ::unsetenv("QUILLMARCH_DATA_DIR");
    }

    // The steps given here do not include the opening of the target. A run counts that opening as
    // its first step, so a test with one click runs as two steps.
    fs::path add_test(std::string name, std::vector<Step> steps) {
        auto path = create_test(folder.path(), TestCase{.name = std::move(name),
                                                        .description = "It signs in.",
                                                        .target = Target::web("https://example.test/app/"),
                                                        .clean = {},
                                                        .steps = std::move(steps)});
        EXPECT_TRUE(path);
        return *path;
    }
    // Stores a run where the load looks for it. `slug` ties it to its test, so it must match the
    // test's name: "sign-in" for "Sign in". The results begin with the opening step, which puts
    // step n of the file at n + 1. Call it before open(), which does the load.
    void add_report(const std::string& slug, std::vector<StepResult> results) {
        Report report{.test = "Sign in", .started_at = 1700000000000, .steps = std::move(results)};
        const fs::path run = data.path() / "test-runs" / std::to_string(project) / slug / "1700000000000";
        fs::create_directories(run);
        ASSERT_TRUE(write_report(run, report));
    }
    // Creating the panel does not load anything, so reload() follows. The subscription is made
    // before that, so no event of the load is missed. A test may call this again to get a new
    // panel and window, as after a restart; `seen` keeps what came before.
    void open(QSizeF size = {900, 600}, float rem = 16) {
        panel = TestsPanel::create(project, folder.path(), app);
        events = app.subscribe<workspace::TestsEvent>(
            *panel, [this](const workspace::TestsEvent& e, runtime::App&) { seen.push_back(e); });
        window.emplace(app, *panel, size, rem);
        update([](TestsPanel& p, TestsPanel::Cx& cx) { p.reload(cx); });
        window->draw();
    }
    // Runs `fn` inside the panel and then draws, so the next look at the window sees what `fn`
    // changed.
    template <class F>
    void update(F fn) {
        panel->update(app, fn);
        window->draw();
    }
    // Changes the workspace's run state by hand, so a test can show a running job without starting
    // one. The notify tells observers of the change, and the drawing after it puts the change on
    // the screen.
    void runs(const std::function<void(WorkspaceTestRuns&)>& change) {
        panel->read(app).test_runs().update(app, [&](WorkspaceTestRuns& r, runtime::Context<WorkspaceTestRuns>& cx) {
            change(r);
            cx.notify();
        });
        window->draw();
    }
    const TestsPanel& p() { return panel->read(app); }
    gui::testing::TestWindow& w() { return *window; }
    // The panel's writes run on the store's own writer thread, and what
    // they lead to comes back to the UI thread.
    void stored_through(const store::StoreHandle& store) {
        // The order matters. The first idle lets the panel hand its write over, the lane is then
        // waited for, and the second idle runs what the finished write sends back. Without the
        // second one the window would still show the state before the answer.
        app.run_until_idle();
        ASSERT_TRUE(store::finish_lane_writes(store, std::chrono::seconds(10)));
        app.run_until_idle();
        window->draw();
    }

    // Members are destroyed from the last to the first, so the window and the panel go before the
    // app they belong to, and the two folders go after all of them.
    qm_test::TempDir data;
    qm_test::TempDir folder;
    std::shared_ptr<store::MemoryCredentials> credentials = std::make_shared<store::MemoryCredentials>();
    runtime::TestApp app{{.background_threads = 2}};
    std::optional<runtime::Entity<TestsPanel>> panel;
    std::optional<gui::testing::TestWindow> window;
    runtime::Subscription events;
    std::vector<workspace::TestsEvent> seen;
};

TEST_F(Panel, an_empty_project_shows_the_empty_state_once_loaded) {
    // Not through open(), which loads at once: the first checks are on the panel before its first
    // load.
    panel = TestsPanel::create(project, folder.path(), app);
    window.emplace(app, *panel, QSizeF{900, 600});
    EXPECT_EQ(w().text("tests-status"), "Looking for tests…");
    EXPECT_FALSE(w().exists("tests-empty")) << "no empty state before the load";
    EXPECT_TRUE(w().exists("tests-list"));
    update([](TestsPanel& p, TestsPanel::Cx& cx) { p.reload(cx); });
    EXPECT_EQ(w().text("tests-status"), "No tests yet");
    EXPECT_TRUE(w().exists("tests-empty-new"));
    EXPECT_TRUE(w().exists("tests-empty-command"));
    EXPECT_FALSE(w().enabled("tests-run-all"));
    w().click("tests-empty-command");
    EXPECT_TRUE(w().exists("test-command-form"));
}

// Nothing calls reload() after the file is written, so the test shows only if the panel watches
// the folder, even though the tests' folder did not exist when the panel was opened.
TEST_F(Panel, a_test_file_made_on_disk_shows_without_looking_again) {
    open();
    ASSERT_TRUE(p().loaded().tests.empty());
    // Written as an agent or another program would, the folder made with it.
    add_test("Checkout", {open_step(), click("Pay")});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Two clocks are at work. The file system's notice arrives in real time, which the 20 ms wait
    // allows for, while the batching of notices runs on the app's test clock, which has to be
    // moved by hand. Ten seconds of real time end the loop if nothing comes.
    while (p().loaded().tests.empty() && std::chrono::steady_clock::now() < deadline) {
        app.run_until([&] { return !p().loaded().tests.empty(); }, 20ms);
        app.advance_clock(files::watch_batch_window);
    }
    ASSERT_EQ(p().loaded().tests.size(), 1u);
    EXPECT_EQ(p().loaded().tests[0].test.name, "Checkout");
}

TEST_F(Panel, the_header_follows_the_jobs_and_the_tick_ends_with_them) {
    add_test("Sign in", {click("Go")});
    folder.write("Cargo.toml", "[package]\nname = \"x\"\n");
    open();
    // The UI test and the cargo suite make the two.
    EXPECT_EQ(w().text("tests-status"), "2 not run");
    EXPECT_TRUE(w().enabled("tests-run-all"));
    EXPECT_EQ(w().text("tests-run-all"), "Run all");
    EXPECT_FALSE(w().exists("tests-only-failed"));

    runs([](WorkspaceTestRuns& r) {
        r.current = current::UiTest{.path = "/x", .name = "Checkout", .live_results = {}};
        // The running job is counted on top of those done, so 2 done of 5 reads "3 of 5". With a
        // total of 1 the count is left out.
        r.done = 2;
        r.total = 5;
    });
    // The job was set by hand and not queued by the panel, so the tick has to be started here.
    update([](TestsPanel& p, TestsPanel::Cx& cx) { p.watch_runs(cx); });
    EXPECT_TRUE(p().ticking());
    EXPECT_FALSE(w().exists("tests-run-all"));
    EXPECT_TRUE(w().exists("tests-stop"));
    EXPECT_EQ(w().text("tests-status"), "Running Checkout · 3 of 5");
    runs([](WorkspaceTestRuns& r) { r.total = 1; });
    EXPECT_EQ(w().text("tests-status"), "Running Checkout");

    w().advance(600ms);
    EXPECT_TRUE(p().ticking());
    // Emptying the job does not end the tick at once; the tick finds nothing running the next time
    // it fires, which the advance of the clock brings about.
    runs([](WorkspaceTestRuns& r) { r.current.reset(); });
    w().advance(600ms);
    EXPECT_FALSE(p().ticking()) << "the tick ends once nothing runs";
    EXPECT_TRUE(w().exists("tests-run-all"));

    // Project 99 is not the panel's 3. A recording elsewhere still blocks the runs here.
    app.set_global(TestRecordingSlot{TestRecording{.project = 99, .file = "/elsewhere.json"}});
    // Asks for a new drawing, so the button is read with the recording in place.
    update([](TestsPanel&, TestsPanel::Cx& cx) { cx.notify(); });
    EXPECT_FALSE(w().enabled("tests-run-all")) << "another workspace records a test";
}

TEST_F(Panel, the_layout_compares_rem_scaled_widths) {
    add_test("Sign in", {click("Go")});
    // Local to this test, where it hides the suite's own Case type.
    struct Case {
        float width, rem;
        bool compact, narrow;
    };
    // The limits are 35 rem for compact and 25 rem for narrow, and a width equal to the limit is
    // already on the wider side. At a rem of 16 that is 560 and 400 pixels, at 20 it is 700 and
    // 500. So 680 pixels are compact at a rem of 20 though they would not be at 16.
    for (const Case& c : {Case{559, 16, true, false}, Case{560, 16, false, false}, Case{399, 16, true, true},
                          Case{400, 16, true, false}, Case{680, 20, true, false}, Case{700, 20, false, false},
                          Case{499, 20, true, true}}) {
        // Opens a new panel and window for each row of the table.
        open({c.width, 500}, c.rem);
        SCOPED_TRACE(fmt::format("{} px at a rem of {}", c.width, c.rem));
        EXPECT_EQ(!w().exists("tests-detail"), c.compact);
        // In the narrow layout the button is still used, but without its words.
        EXPECT_EQ(w().text("tests-run-all").empty(), c.narrow);
    }
}

// In the compact layout the list and the detail take turns. The way back from a form drops the
// form; the way back from a test only brings the list to the front, which the wider window at the
// end proves.
TEST_F(Panel, the_compact_layout_shows_a_back_bar_over_a_form_and_keeps_the_selection) {
    const fs::path test = add_test("Sign in", {click("Go")});
    open({500, 600});
    EXPECT_FALSE(w().exists("tests-back"));
    w().click("test-new");
    EXPECT_TRUE(w().exists("tests-back"));
    EXPECT_TRUE(w().exists("new-ui-test"));
    EXPECT_FALSE(w().exists("tests-list"));
    w().click("tests-back");
    EXPECT_FALSE(w().exists("new-ui-test"));
    EXPECT_TRUE(w().exists("tests-list"));

    update([&](TestsPanel& p, TestsPanel::Cx& cx) { p.select(selection::UiTest{test}, cx); });
    EXPECT_TRUE(w().exists("tests-back"));
    EXPECT_TRUE(w().exists("tests-room"));
    w().click("tests-back");
    // Nothing is selected again after the resize, so the room can only come from the selection
    // kept.
    w().resize({900, 600});
    w().draw();
    EXPECT_TRUE(w().exists("tests-room")) << "wide again, the same test shows";
}

TEST_F(Panel, run_queues_the_test_and_the_running_row_counts_its_steps) {
    const fs::path test = add_test("Sign in", {click("Go")});
    open();
    update([&](TestsPanel& p, TestsPanel::Cx& cx) { p.select(selection::UiTest{test}, cx); });
    EXPECT_EQ(w().text("test-title"), "Sign in");
    // The address is shown without its scheme and without the slash at its end.
    EXPECT_EQ(w().text("test-target"), "In the browser, from example.test/app");
    EXPECT_EQ(w().text("test-status"), "Not run yet.");
    EXPECT_FALSE(w().exists("test-record"));
    w().click("test-run");
    // The queue itself is checked, since the button's words change only when a job is current, and
    // that is set by hand below.
    EXPECT_EQ(p().test_runs().read(app).total, 1u) << "the click queued one run";

    runs([&](WorkspaceTestRuns& r) {
        r.current = current::UiTest{.path = test, .name = "Sign in", .live_results = {}};
    });
    EXPECT_EQ(w().text("test-run"), "Running…");
    EXPECT_FALSE(w().enabled("test-run"));
    // No live results yet means the first step is under way. The two steps are the opening and the
    // click on "Go".
    EXPECT_TRUE(w().text("test-running").find("Running · step 1 of 2") != std::string::npos);
    EXPECT_TRUE(w().enabled("test-watch"));
    w().click("test-watch");
    // Watching runs nothing in the panel itself; it sends an event for the workspace to show the
    // target.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<workspace::tests_event::ShowTarget>(seen[0]));
}

// Follows a repair from end to end: the click asks an agent and opens a recording, a step is put
// into it as the agent would, Stop turns it into a proposal, and Keep writes it to the file.
TEST_F(Panel, a_stopped_repair_offers_its_steps_and_keep_writes_them_into_the_test) {
    const fs::path test = add_test("Sign in", {click("Go"), click("Save")});
    add_report("sign-in", {StepResult{.step = open_step(), .outcome = StepOutcome::Passed},
                           StepResult{.step = click("Go"), .outcome = StepOutcome::Failed, .error = "Not found."},
                           StepResult{.step = click("Save"), .outcome = StepOutcome::Skipped}});
    open();
    update([&](TestsPanel& p, TestsPanel::Cx& cx) { p.select(selection::UiTest{test}, cx); });
    // The row's number counts the opening as 0, so the failed click on "Go" is 1.
    EXPECT_TRUE(w().text("test-step-error-1").find("Not found.") != std::string::npos);
    w().click("test-repair");
    ASSERT_EQ(seen.size(), 1u);
    const auto& ask = std::get<workspace::tests_event::AskAgent>(seen[0]);
    EXPECT_EQ(ask.label, "Repair test: Sign in");
    // The recording must be open before the next lines push a step into it through `current`.
    ASSERT_TRUE(app.try_global<TestRecordingSlot>() && app.global<TestRecordingSlot>().current);
    // Takes the place of the agent's work. The change goes to the global and not to the panel, so
    // a notify follows to have it drawn.
    app.update_global<TestRecordingSlot>(
        [](TestRecordingSlot& slot) { slot.current->steps.push_back(click("Sign in")); });
    update([](TestsPanel&, TestsPanel::Cx& cx) { cx.notify(); });
    EXPECT_EQ(w().text("test-recording").find("Recording: 1 step so far"), 0u);

    w().click("test-stop");
    w().draw();
    EXPECT_TRUE(w().text("test-proposal-box").find("Proposed fix: 1 step") != std::string::npos);
    w().click("proposal-keep");
    auto written = read_test_file(test);
    ASSERT_TRUE(written);
    // The recorded steps replace the whole list: the test had "Go" and "Save", and only "Sign in"
    // is left.
    EXPECT_EQ(written->steps, std::vector<Step>{click("Sign in")});
    EXPECT_EQ(w().text("test-notice"), "Kept the fix. Run the test to check it.");
}

// Stop and save in the window when the secret store refuses the typed
// password: the recording goes on, its notice stays with its test, and a
// later save (here the agents' door) writes every step.
TEST_F(Panel, a_stop_the_secret_store_refuses_keeps_the_recording_for_a_later_save) {
    // Needed for the save at the end, which goes through the TestRunner global.
    install_test_runner(app);
    const fs::path test = add_test("Sign in", {});
    const fs::path other = add_test("Sign out", {});
    open();
    update([&](TestsPanel& p, TestsPanel::Cx& cx) { p.select(selection::UiTest{test}, cx); });
    // The step holds a placeholder in place of the typed password; the password itself waits in
    // the slot's `secrets` until the recording is saved.
    const std::vector<Step> recorded = {steps::Type{"{{secret:?0}}", {}, false}, click("Go")};
    ASSERT_TRUE(open_recording(project, test, recorded, app));
    app.update_global<TestRecordingSlot>([](TestRecordingSlot& slot) { slot.current->secrets = {"pw1"}; });
    // Swapped only after the recording is open, so the refusal meets the save and nothing before
    // it.
    store::set_credential_backend(std::make_shared<qm_test::RefusingCredentials>());
    update([](TestsPanel&, TestsPanel::Cx& cx) { cx.notify(); });
    w().click("test-stop");
    // The answer comes from work in the background, so the test waits for an error notice and does
    // not look right after the click.
    ASSERT_TRUE(app.run_until([&] { return p().notice().has_value() && p().notice()->error; }, 30s));
    w().draw();
    ASSERT_TRUE(app.global<TestRecordingSlot>().current) << "the recording goes on";
    // The placeholder is still in the steps, so a later save can try the password again.
    EXPECT_EQ(app.global<TestRecordingSlot>().current->steps, recorded);
    EXPECT_TRUE(w().exists("test-recording"));
    EXPECT_TRUE(w().text("test-notice")
                    .starts_with("The recording could not be kept: The typed password could not "
                                 "be kept in the secret store"))
        << w().text("test-notice");
    EXPECT_TRUE(w().exists("test-save-without-passwords"));
    update([&](TestsPanel& p, TestsPanel::Cx& cx) { p.select(selection::UiTest{other}, cx); });
    EXPECT_FALSE(w().exists("test-notice")) << "the notice is its own test's";

    // The working store comes back, and the same recording is saved without any step being
    // recorded again.
    store::set_credential_backend(credentials);
    auto saving = app.global<TestRunner>().end_recording(app, RecordingEnd::save);
    ASSERT_TRUE(saving);
    // The answer has two layers: the outer one is empty if nothing came within 30 seconds, the
    // inner one holds the error of the save. Both are checked before the file is read.
    auto saved = app.block_on(std::move(*saving), 30s);
    ASSERT_TRUE(saved && *saved) << (saved ? saved->error().message() : "no answer");
    EXPECT_EQ(read_test_file(test)->steps.size(), 2u);
    EXPECT_FALSE(app.global<TestRecordingSlot>().current);
}

TEST_F(Panel, a_kept_password_saved_from_the_prompt_clears_its_steps_error) {
    const fs::path test = add_test("Sign in", {steps::Type{.text = "{{secret:password}}", .target = {}}});
    StepResult typed{.step = steps::Type{.text = "{{secret:password}}", .target = {}},
                     .outcome = StepOutcome::Failed,
                     .error = "The password “password” is not on this computer."};
    // The hint is what gives the failed step its button for the password; the error text alone is
    // only shown.
    typed.hint = hints::Secret{"password"};
    add_report("sign-in", {StepResult{.step = open_step(), .outcome = StepOutcome::Passed}, typed});
    open();
    update([&](TestsPanel& p, TestsPanel::Cx& cx) { p.select(selection::UiTest{test}, cx); });
    EXPECT_EQ(w().text("test-secret-password"), "Change");
    EXPECT_TRUE(w().exists("test-step-error-1"));
    w().click("test-hint-secret");
    EXPECT_TRUE(w().exists("test-secret-prompt"));
    // No field is clicked first, so the prompt must take the keyboard as it opens.
    w().type("hunter2");
    EXPECT_EQ(w().text("test-secret-prompt").find("hunter2"), std::string::npos) << "the entry is masked";
    w().click("test-secret-save");
    w().draw();
    // The entry's name is made from the project's number and the password's name: tests, 3,
    // password.
    EXPECT_EQ(credentials->read(store::credential_target("tests:3:password")).value(), "hunter2");
    // The stored report still holds the failure and no new run was made. The error goes because
    // its cause, the missing password, is gone.
    EXPECT_FALSE(w().exists("test-step-error-1"));
    EXPECT_EQ(w().text("test-notice"), "Saved on this computer. Run the test again.");
}

// One click on Create does four things that are checked in turn: it writes the file, selects the
// new test, sends the agent its prompt and opens the recording.
TEST_F(Panel, a_new_test_from_the_form_is_written_selected_and_handed_to_an_agent_to_record) {
    open();
    w().click("test-new");
    EXPECT_TRUE(w().exists("new-ui-test"));
    // Pressed with the form empty. The form stays open with a reason, and the fields are then
    // filled in the same form.
    w().click("test-create");
    EXPECT_EQ(w().text("new-test-error"), "Say what it should check.");
    w().click("test-checks-input");
    w().type("Adding a coffee puts it in the cart");
    w().click("test-start-input");
    w().type("localhost:8000");
    w().click("test-create");
    w().draw();
    EXPECT_FALSE(w().exists("new-ui-test"));
    // Stops the test here if nothing was made, since tests[0] is read next.
    ASSERT_EQ(p().loaded().tests.size(), 1u);
    const TestCase& made = p().loaded().tests[0].test;
    EXPECT_EQ(made.target.text, "http://localhost:8000") << "a start without a scheme gets http://";
    EXPECT_EQ(p().selection(), (Selection{selection::UiTest{p().loaded().tests[0].path}}));
    ASSERT_EQ(seen.size(), 1u);
    const auto& ask = std::get<workspace::tests_event::AskAgent>(seen[0]);
    EXPECT_EQ(ask.label, "Record test: " + made.name);
    EXPECT_EQ(ask.text, recording_prompt(made));
    EXPECT_TRUE(w().exists("test-recording")) << "the room shows the recording under way";
    // No run is queued, so it is the open recording that keeps the tick going.
    EXPECT_TRUE(p().ticking());
}

TEST_F(Panel, a_new_tests_typed_form_is_back_after_a_quit_until_the_test_is_made) {
    using namespace std::chrono_literals;
    auto store = store::StoreHandle::open(data.path() / "state.db");
    ASSERT_TRUE(store) << store.error().message();
    // Gives the panel a store to keep the typed text in; the fixture does not set one up.
    workspace::AppState::init(app, *store, workspace::AppWindows{});
    // A second view of the same entry, used at the end to look into the store directly. The key
    // ends in the project's number.
    const store::TypedKeep keep{.store = *store, .key = "tests.new.3"};
    // Reads the text from the input's own model and not from what was drawn.
    const auto field = [&](std::string_view id) { return w().get(id).element->input->model.text(); };
    open();
    w().click("test-new");
    w().click("test-checks-input");
    w().type("Adding a coffee puts it in the cart");
    w().click("test-name-input");
    w().type("Cart");
    // Cancel closes the form but does not forget what was typed.
    w().click("test-cancel");
    // The text is stored in the background. Without this wait the next form could open before it
    // is there.
    ASSERT_TRUE(store::finish_keeping_typed(10s));

    // The next start's form.
    open();
    // open() has made a new panel, so the text can only have come back from the store.
    w().click("test-new");
    w().draw();
    EXPECT_EQ(field("test-checks-input"), "Adding a coffee puts it in the cart");
    EXPECT_EQ(field("test-name-input"), "Cart");

    w().click("test-start-input");
    w().type("localhost:8000");
    w().click("test-create");
    w().draw();
    ASSERT_FALSE(w().exists("new-ui-test"));
    ASSERT_TRUE(store::finish_keeping_typed(10s));
    // Making the test clears the entry, so the next new form does not start with the words of a
    // test that exists.
    EXPECT_TRUE(keep.kept().empty()) << "made: forgotten";
}

TEST_F(Panel, a_test_command_is_stored_for_the_project_shown_as_a_suite_and_removed_again) {
    auto store = store::StoreHandle::open(data.path() / "state.db");
    ASSERT_TRUE(store) << store.error().message();
    workspace::AppState::init(app, *store, workspace::AppWindows{});
    open();
    // Adds the same command twice and expects it to be stored once. The second round opens the
    // form through the panel, because the empty state and its button are gone once a suite is
    // listed.
    for (int twice = 0; twice < 2; ++twice) {
        if (twice == 0) {
            w().click("tests-empty-command");
        } else {
            update([&](TestsPanel& p, TestsPanel::Cx& cx) { p.open_command_form(w().window(), cx); });
        }
        // The outer spaces are dropped: "  make check " is stored as "make check".
        w().type("  make check ");
        w().press("enter");
        stored_through(*store);
    }
    EXPECT_EQ(store::get_setting(*store, "tests.commands.3"), R"(["make check"])");
    ASSERT_EQ(p().loaded().suites.size(), 1u);
    EXPECT_EQ(p().loaded().suites[0].id, "own/make check");
    EXPECT_EQ(w().text("suite-not-run"), "Not run yet.");
    EXPECT_TRUE(w().exists("suite-more"));

    // Removed by the suite's id, which carries "own/" before the command. An empty list stays in
    // the store, not a missing entry.
    update([](TestsPanel& p, TestsPanel::Cx& cx) { p.remove_extra_command("own/make check", cx); });
    stored_through(*store);
    EXPECT_EQ(store::get_setting(*store, "tests.commands.3"), "[]");
    EXPECT_TRUE(p().loaded().suites.empty());
    EXPECT_TRUE(w().exists("tests-empty"));
}

TEST_F(Panel, a_test_command_the_store_refuses_stays_in_its_form_with_the_reason) {
    auto store = store::StoreHandle::open(data.path() / "state.db");
    ASSERT_TRUE(store) << store.error().message();
    workspace::AppState::init(app, *store, workspace::AppWindows{});
    // Switches the store's refusal on and off, so the same form can first fail and then succeed.
    auto refuse = [&](bool on) { qm_test::refuse_settings(*store, on); };
    open();
    w().click("tests-empty-command");
    w().type("make check");
    refuse(true);
    // Both ways to send the form are tried. The second goes on with the form the first one left
    // and types nothing new, so the text must have stayed.
    for (const char* add : {"enter", "click"}) {
        if (std::string_view(add) == "enter")
            w().press("enter");
        else
            w().click("test-command-add");
        stored_through(*store);
        ASSERT_TRUE(w().exists("test-command-form")) << add;
        EXPECT_EQ(p().command_form()->input.text(), "make check");
        EXPECT_TRUE(w().text("test-command-error").starts_with("Could not keep the command: "))
            << w().text("test-command-error");
        // The suite must not show when its command was not stored, or it would be gone after the
        // next load.
        EXPECT_TRUE(p().loaded().suites.empty());
    }
    refuse(false);
    // The refusal is over, and the untouched form goes through.
    w().click("test-command-add");
    stored_through(*store);
    EXPECT_FALSE(w().exists("test-command-form"));
    EXPECT_EQ(store::get_setting(*store, "tests.commands.3"), R"(["make check"])");
    ASSERT_EQ(p().loaded().suites.size(), 1u);
}

// A folder of the workspace declared a network drive, as the guard takes a
// drive mounted there, for as long as the test runs.
struct DriveInside {
    explicit DriveInside(const fs::path& root) {
        // The lane's name is the one whose thread the test blocks below, so the two must match.
        platform::set_declared_drives({{.root = root.string(), .name = "box:/srv", .lane = "box"}});
    }
    ~DriveInside() { platform::set_declared_drives({}); }
    // A copy would clear the declaration when it is destroyed, while the first object still needs
    // it. So copying is ruled out.
    DriveInside(const DriveInside&) = delete;
    DriveInside& operator=(const DriveInside&) = delete;
};

std::vector<std::string> suite_labels(const LoadedTests& loaded) {
    std::vector<std::string> out;
    for (const Suite& suite : loaded.suites) out.push_back(suite.label);
    return out;
}

// The load walks into a drive mounted inside the workspace on that drive's
// thread; held, the drive's sentence shows under the rows of the suites
// found on this computer, and the next load that reads it all clears it.
TEST_F(Panel, a_held_drive_inside_the_workspace_is_told_beside_the_suites_found_here) {
    // The resolved path is used for the drive's root, since a temporary folder may be reached
    // through a link.
    const fs::path ws = fs::canonical(folder.path());
    fs::create_directories(ws / "nas");
    std::ofstream(ws / "go.mod") << "module here\n";
    std::ofstream(ws / "nas" / "go.mod") << "module far\n";
    const DriveInside drive(ws / "nas");
    // A suite in a folder below the workspace has that folder's name before its label; the one at
    // the root has none.
    const std::vector<std::string> both{"go test", "nas \u00b7 go test"};
    const auto loaded_both = [&] { return suite_labels(p().loaded()) == both; };

    open();
    ASSERT_TRUE(app.run_until(loaded_both)) << fmt::format("{}", fmt::join(suite_labels(p().loaded()), ", "));
    EXPECT_FALSE(p().load_error());

    // Starts at 0, so the task posted next blocks the drive's only thread until release() is
    // called. It is shared because the task on that thread uses it too.
    auto held = std::make_shared<std::binary_semaphore>(0);
    remote::drive_look_threads(app)->post("box", [held] { held->acquire(); });
    // This load has to wait behind the blocked task for its look into the drive.
    update([](TestsPanel& p, TestsPanel::Cx& cx) { p.reload(cx); });
    app.run_until_idle();
    EXPECT_FALSE(p().load_error()) << "told only at the drive's deadline";
    // The deadline runs on the test clock, so no real time is spent waiting for it.
    app.advance_clock(remote::look_deadline);
    app.run_until_idle();
    w().draw();
    ASSERT_TRUE(p().load_error());
    EXPECT_TRUE(p().load_error()->starts_with("Cannot reach box:/srv: its network drive")) << *p().load_error();
    EXPECT_EQ(w().text("tests-load-error"), *p().load_error());
    // The drive's suite is dropped from the list, while the one read on this computer stays
    // usable.
    EXPECT_EQ(suite_labels(p().loaded()), std::vector<std::string>{"go test"}) << "what is here stays";
    EXPECT_TRUE(w().exists("tests-rows"));

    // The thread must be freed before the new load, which would otherwise wait behind the same
    // task again.
    held->release();
    update([](TestsPanel& p, TestsPanel::Cx& cx) { p.reload(cx); });
    ASSERT_TRUE(app.run_until([&] { return loaded_both() && !p().load_error(); }));
    w().draw();
    EXPECT_FALSE(w().exists("tests-load-error"));
}

TEST(RecordingPrompt, names_the_start_and_the_checks) {
    TestCase web{
        .name = "Cart", .description = {}, .target = Target::web("http://localhost:8000"), .clean = {}, .steps = {}};
    const std::string prompt = recording_prompt(web);
    // A find that gives 0 means the prompt begins with this text. The empty description is
    // replaced by the words in brackets.
    EXPECT_EQ(prompt.find("Record a UI test in Quillmarch named “Cart”.\n\nWhat it should check: (nothing was said: "
                          "go through the main flow)\n\nOpen http://localhost:8000 with browser_open. Then do it "
                          "step by step with the browser_* tools."),
              0u);
    // Copies the web test and changes only its target, so the other wording comes from the kind of
    // target.
    TestCase phone = web;
    phone.target = Target::android("com.example.app");
    EXPECT_NE(recording_prompt(phone).find("Start com.example.app with device_launch."), std::string::npos);
    EXPECT_NE(recording_prompt(phone).find("the app starts at its first screen"), std::string::npos);
    EXPECT_EQ(step_count(1), "1 step");
    EXPECT_EQ(step_count(0), "0 steps");
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

TEST(RoomMenus, each_entry_shows_under_its_conditions) {
    // An entry with an empty label is the line between two parts of the menu; it is written as "|"
    // so the expected lists can show where it stands.
    auto labels = [](const std::vector<MenuEntry>& entries) {
        std::vector<std::string> out;
        for (const MenuEntry& e : entries) out.push_back(e.label.empty() ? "|" : e.label);
        return out;
    };
    using V = std::vector<std::string>;
    // A look can be added after a step unless the step is a look itself or one already follows it.
    // Comparing the whole screen again is offered only for a look that leaves areas out.
    const std::pair<StepMenuInput, V> steps[] = {
        {{.is_look = false, .next_is_look = false, .has_left_out = false},
         {"Check how the screen looks after this", "Remove this step"}},
        {{.is_look = false, .next_is_look = true, .has_left_out = false}, {"Remove this step"}},
        {{.is_look = true, .next_is_look = false, .has_left_out = false}, {"Remove this step"}},
        {{.is_look = true, .next_is_look = false, .has_left_out = true},
         {"Compare the whole screen again", "Remove this step"}},
    };
    for (const auto& [in, expected] : steps) EXPECT_EQ(labels(step_menu(in)), expected);

    const V web = {"Run on every size",           "Record again with agent", "|", "Start signed out, with nothing kept",
                   "Export as a Playwright test", "Edit steps (JSON)",       "|", "Delete this test"};
    EXPECT_EQ(labels(test_menu({.web = true, .busy = false, .no_steps = false, .clean = true})), web);
    // A web test has sizes and an Android app has devices, which changes the first entry, and the
    // export has another format. Without steps there is nothing to record again, so that entry is
    // missing here.
    const auto android = test_menu({.web = false, .busy = false, .no_steps = true, .clean = false});
    EXPECT_EQ(labels(android), (V{"Run on every device", "|", "Erase the app's data before each run",
                                  "Export as a Maestro flow", "Edit steps (JSON)", "|", "Delete this test"}));
    // The index counts the dividing lines too: 0 is the run on every device, 1 a line, 2 the
    // erasing of data.
    EXPECT_TRUE(android[0].disabled) << "no steps to run";
    EXPECT_FALSE(android[2].checked);
    // Entry 1 of the web menu records again with an agent, which must not start while the test is
    // busy.
    EXPECT_TRUE(test_menu({.web = true, .busy = true, .no_steps = false, .clean = true})[1].disabled);
}

TEST(RoomMenus, step_edits_insert_clear_and_remove_by_the_files_index) {
    // The numbers 1 and 3 are taken and 2 is free, so a new look gets the id "look-2".
    TestCase test{.name = "T",
                  .description = {},
                  .target = Target::web("http://a"),
                  .clean = {},
                  .steps = {steps::ExpectLook{"look-1", {{1, 2, 3, 4}}}, steps::ExpectLook{"look-3", {}}}};
    apply_step_edit(test, StepEdit::InsertLookAfter, 0);
    EXPECT_EQ(test.look_ids(), (std::vector<std::string>{"look-1", "look-2", "look-3"}));
    // Index 9 is past the end of the steps, and the edit leaves the test as it is; the same holds
    // for the removal at 9 further down.
    apply_step_edit(test, StepEdit::InsertLookAfter, 9);
    apply_step_edit(test, StepEdit::ClearLeftOutAreas, 0);
    EXPECT_TRUE(std::get<steps::ExpectLook>(test.steps[0]).ignore.empty());
    // Index 1 is the look inserted above, so the two first looks are left.
    apply_step_edit(test, StepEdit::RemoveStep, 1);
    apply_step_edit(test, StepEdit::RemoveStep, 9);
    EXPECT_EQ(test.look_ids(), (std::vector<std::string>{"look-1", "look-3"}));
}

TEST(LookReview, the_pictures_of_a_look_that_differs_and_the_view_shown) {
    // Twelve changed pixels are still within the limit, so only the screen as it is now is
    // offered.
    StepResult same{.step = steps::ExpectLook{"home", {}}, .screenshot = "002.png", .visual = Visual{.pixels = 12}};
    EXPECT_EQ(look_pictures_of(same, "/run").size(), 1u);
    StepResult differs = same;
    differs.visual = Visual{.pixels = 13, .diff = "002-diff.png", .accepted = "/kept/home.png"};
    const auto pictures = look_pictures_of(differs, "/run");
    ASSERT_EQ(pictures.size(), 3u);
    // An absolute path is kept, while the relative "002-diff.png" is looked for in the run's
    // folder.
    EXPECT_EQ(pictures[1].path, fs::path("/kept/home.png"));
    EXPECT_EQ(pictures[2].path, fs::path("/run/002-diff.png"));
    // Without an accepted picture the changes move up from index 2 to 1. So pictures are chosen
    // through shown_picture and not by a fixed index.
    differs.visual->accepted.reset();
    const auto two = look_pictures_of(differs, "/run");
    EXPECT_EQ(two[1].label, "Changes");
    // A view that has no picture falls back to the first one, the screen now.
    EXPECT_EQ(shown_picture(two, LookView::Accepted), 0u);
    EXPECT_EQ(shown_picture(two, LookView::Changes), 1u);
}

// A web test whose look check differs from the accepted look, with the
// run's three pictures on disk.
class LookRoom : public Panel {
protected:
    // Leaves the panel open with the test selected and returns the test's path. The look is step 1
    // in the file but row 2 in the room, since the report starts with the opening step.
    fs::path prepare() {
        const fs::path test = add_test("Sign in", {click("Go"), steps::ExpectLook{"home", {}}});
        const fs::path run = data.path() / "test-runs" / std::to_string(project) / "sign-in" / "1700000000000";
        fs::create_directories(run);
        const std::pair<const char*, QColor> pictures[] = {{"002.png", QColor(40, 120, 220)},
                                                           {"002-accepted.png", QColor(40, 200, 120)},
                                                           {"002-diff.png", QColor(220, 40, 40)}};
        // Each picture is a single colour of its own. They must be on disk before open(), as the
        // room reads them from the run's folder.
        for (const auto& [name, color] : pictures) {
            QImage image(320, 200, QImage::Format_RGB32);
            image.fill(color);
            EXPECT_TRUE(image.save(QString::fromStdString((run / name).string())));
        }
        StepResult look{.step = steps::ExpectLook{"home", {}}, .outcome = StepOutcome::Passed, .screenshot = "002.png"};
        // 400 pixels are far above the limit of 12, so the look counts as different although its
        // step passed.
        look.visual = Visual{.changed = 0.5f,
                             .pixels = 400,
                             .diff = "002-diff.png",
                             .accepted = "002-accepted.png",
                             .areas = {{0, 0, 40, 40}},
                             .ignorable = {},
                             .resized = false};
        Report report{.test = "Sign in",
                      .started_at = 1700000000000,
                      .steps = {StepResult{.step = open_step(), .outcome = StepOutcome::Passed},
                                StepResult{.step = click("Go"), .outcome = StepOutcome::Passed}, look}};
        // The size matches the pictures made above.
        report.picture = std::array<std::uint32_t, 2>{320, 200};
        EXPECT_TRUE(write_report(run, report));
        open();
        update([&](TestsPanel& p, TestsPanel::Cx& cx) { p.select(selection::UiTest{test}, cx); });
        return test;
    }
    // Does nothing unless QM_SCREENSHOTS names a folder. It saves the window in both appearances
    // and then goes back to dark, which the fixture started with, so the checks that follow are
    // not affected.
    void screenshots(const std::string& name) {
        const char* out = std::getenv("QM_SCREENSHOTS");
        if (!out) return;
        for (const bool dark : {true, false}) {
            theme::apply_appearance(app, dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light(),
                                    true);
            update([](TestsPanel&, TestsPanel::Cx& cx) { cx.notify(); });
            w().screenshot().save(
                QString::fromStdString((fs::path(out) / (name + (dark ? "-dark" : "-light") + ".png")).string()));
        }
        theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
        update([](TestsPanel&, TestsPanel::Cx& cx) { cx.notify(); });
    }
};

TEST_F(LookRoom, opening_the_row_shows_now_accepted_and_changes_and_accepting_ends_the_difference) {
    const fs::path test = prepare();
    EXPECT_EQ(w().text("test-look-words-2"), "Looks different: 400 pixels changed, in 1 place.");
    EXPECT_EQ(w().text("test-look-accept"), "Accept new look");
    EXPECT_TRUE(w().exists("test-look-ignore"));
    EXPECT_TRUE(w().exists("test-look"));
    // Opens the row of the look, which brings up the larger pictures with their three views.
    w().click("test-step-2");
    w().draw();
    ASSERT_TRUE(w().exists("test-pictures"));
    // The text of an element runs its children together, so three labels read as one word.
    EXPECT_EQ(w().text("test-pictures"), "NowAcceptedChanges");
    EXPECT_TRUE(w().exists("test-picture"));
    EXPECT_EQ(p().look_view(), LookView::Now);
    w().click("test-picture-Changes");
    EXPECT_EQ(p().look_view(), LookView::Changes);
    w().draw();
    screenshots("tests-look-review");

    w().click("test-look-accept");
    w().draw();
    EXPECT_EQ(w().text("test-notice"), "Accepted. Later runs compare the screen with this look.");
    // The view goes back from Changes to Now, because after the acceptance there is no changes
    // picture to show.
    EXPECT_EQ(p().look_view(), LookView::Now);
    EXPECT_TRUE(
        fs::exists(data.path() / "test-baselines" / std::to_string(project) / "sign-in" / "default" / "home.png"));
    EXPECT_FALSE(w().exists("test-look-accept")) << "the rewritten report shows no difference";
    EXPECT_FALSE(w().exists("test-pictures")) << "only the screen now is left to show";
    w().draw();
    EXPECT_EQ(w().text("test-picture"), "") << "the open row's picture is read again after the load";
    (void)test;
}

TEST_F(LookRoom, ignoring_what_changed_writes_the_areas_into_the_test) {
    const fs::path test = prepare();
    w().click("test-look-ignore");
    EXPECT_EQ(w().text("test-notice"), "Those areas are left out from now on. Run the test to see that it passes.");
    // The file's step now differs from the one that ran, so the row offers it no more.
    EXPECT_FALSE(w().exists("test-look-ignore"));
    // The row no longer offers this, so the panel is called directly with the step's index in the
    // file, 1. The click above has already written the same area, and this call adds it once more,
    // which shows that areas are appended and not replaced.
    update([&](TestsPanel& p, TestsPanel::Cx& cx) { p.ignore_changed_areas(test, {{0, 0, 40, 40}}, 1, cx); });
    const TestCase written = read_test_file(test).value();
    EXPECT_EQ(std::get<steps::ExpectLook>(written.steps[1]).ignore,
              (std::vector<Area>{{0, 0, 40, 40}, {0, 0, 40, 40}}));
}

TEST_F(LookRoom, the_export_is_written_named_and_opened) {
    const fs::path test = prepare();
    w().click("test-more");
    w().draw();
    ASSERT_TRUE(w().exists("menu:test-more"));
    screenshots("tests-test-menu");
    w().click("test-export");
    w().draw();
    EXPECT_EQ(w().text("test-notice"), "Written to e2e/sign-in.spec.ts.");
    ASSERT_EQ(seen.size(), 1u);
    // The notice names the file relative to the project, while the event carries its full path.
    EXPECT_EQ(std::get<workspace::tests_event::OpenFile>(seen[0]).path,
              (folder.path() / "e2e/sign-in.spec.ts").string());
    // Inserts after the click at index 0, so the new look stands before the "home" look that was
    // there.
    update([&](TestsPanel& p, TestsPanel::Cx& cx) { p.edit_test_file(test, StepEdit::InsertLookAfter, 0, cx); });
    EXPECT_EQ(read_test_file(test).value().look_ids(), (std::vector<std::string>{"look-1", "home"}));
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

TEST_F(Panel, a_failed_suite_opens_into_its_groups_and_its_rows_run_it) {
    add_test("Sign in", {click("Go")});
    folder.write("Cargo.toml", "[package]\nname = \"x\"\n");
    SuiteResult result;
    result.started_at = 1700000000000;
    result.exit = 101;
    result.cases = {Case{.group = "tests/api.rs", .name = "adds", .outcome = CaseOutcome::Passed},
                    Case{.group = "tests/api.rs", .name = "adds_wrong", .outcome = CaseOutcome::Failed},
                    Case{.group = "src/lib.rs", .name = "parses", .outcome = CaseOutcome::Passed}};
    // Stored under "cargo", the id the suite found through Cargo.toml gets, so the load joins the
    // two.
    ASSERT_TRUE(write_suite_result(project, "cargo", result));
    open();
    // The label and the count at the row's end are read as one text: "cargo test" and "1 failed".
    EXPECT_EQ(w().text("suite-cargo"), "cargo test1 failed");
    EXPECT_EQ(w().text("test-group-cargo-tests-api-rs"), "tests/api.rs1 failed");
    EXPECT_TRUE(w().exists("test-case-cargo-tests-api-rs-adds-wrong"));
    EXPECT_FALSE(w().exists("test-case-cargo-src-lib-rs-parses")) << "a group without failures stays closed";
    // Nothing was clicked yet: the first load selects the failed suite by itself and opens the
    // group with the failure.
    EXPECT_EQ(p().selection(), (Selection{selection::SuiteItem{"cargo"}}));
    // Opens by hand the group the load left closed.
    w().click("test-group-cargo-src-lib-rs");
    EXPECT_TRUE(w().exists("test-case-cargo-src-lib-rs-parses"));
    w().hover("suite-cargo");
    if (const char* out = std::getenv("QM_SCREENSHOTS"))
        w().screenshot().save(QString::fromStdString((fs::path(out) / "tests-list-suite.png").string()));
    // Closes the suite, and with it the rows of its groups go.
    w().click("suite-open-cargo");
    EXPECT_FALSE(w().exists("test-group-cargo-tests-api-rs"));
    w().click("ui-test-sign-in");
    EXPECT_EQ(p().selection(), (Selection{selection::UiTest{folder.path() / ".quillmarch/tests/sign-in.json"}}));
}

TEST_F(Panel, the_output_lays_out_only_the_rows_in_view_each_at_the_height_of_its_wrapped_text) {
    folder.write("Cargo.toml", "[package]\nname = \"x\"\n");
    SuiteResult result;
    result.exit = 0;
    // Makes 62 rows: 60 short lines, one line of 400 characters and the last one.
    for (int i = 0; i < 60; ++i) result.output += fmt::format("line {}\n", i);
    for (int i = 0; i < 80; ++i) result.output += "word ";
    result.output += "\nlast\n";
    ASSERT_TRUE(write_suite_result(project, "cargo", result));
    open();
    // Collects the text and bounds of the rows laid out at the moment, and checks that each begins
    // no higher than the one before it ends. The tolerance of 0.01 allows for rounding. A row
    // placed by a fixed height would overlap the one after the long line.
    const auto rows = [&] {
        const gui::Frame& frame = w().frame();
        const gui::FrameNode& block = w().get("suite-output");
        std::vector<std::pair<std::string, QRectF>> out;
        for (const int child : block.children)
            out.emplace_back(frame.text_of(frame.nodes[std::size_t(child)]), frame.nodes[std::size_t(child)].bounds);
        for (std::size_t i = 1; i < out.size(); ++i)
            EXPECT_GE(out[i].second.top(), out[i - 1].second.bottom() - 0.01) << "row " << i;
        return out;
    };
    const auto top = rows();
    ASSERT_FALSE(top.empty());
    EXPECT_EQ(top.front().first, "line 0") << "a result not watched shows from its top";
    EXPECT_LT(top.size(), 62u) << "the rows below the block are not laid out";

    // Far more than the output's height, so one turn of the wheel reaches the end whatever the row
    // heights are.
    w().window().dispatch_scroll_wheel(
        gui::ScrollWheelEvent{w().bounds("suite-output").center(), {0, -100000}, {}, true, {}});
    w().draw();
    const auto end = rows();
    ASSERT_GE(end.size(), 2u);
    EXPECT_EQ(end.back().first, "last");
    EXPECT_TRUE(end[end.size() - 2].first.starts_with("word word"));
    // More than 32 pixels, which a single line of text at this size would not take.
    EXPECT_GT(end[end.size() - 2].second.height(), 2 * 16) << "the long line wraps";
}

// Vitest's rule, the marks of the common runners and box drawing, each
// drawn by a glyph of its own rather than the missing-glyph box.
TEST_F(Panel, the_output_draws_the_rules_and_marks_test_runners_print) {
    // Without the font the marks could be missing on a computer where the panel is in order, so
    // the test is skipped there.
    if (!QFontDatabase::families().contains("FreeMono"))
        GTEST_SKIP() << "FreeMono, which scripts/deps installs, is not installed";
    const std::string marks =
        "\u23af\u23af\u23af \u2713 \u2717 \u2714 \u2718 \u00d7 \u276f \u2193 \u2192 "
        "\u2500\u2502\u256d\u256e\u2570\u256f \u25cf \u00b7 \u203a \u2715 \u23ba\u23bd \u25b6 \u2588\u2591";
    folder.write("Cargo.toml", "[package]\nname = \"x\"\n");
    SuiteResult result;
    result.exit = 1;
    result.output = marks + "\n";
    ASSERT_TRUE(write_suite_result(project, "cargo", result));
    open();
    const gui::Frame& frame = w().frame();
    const gui::FrameNode* line = nullptr;
    // Finds the row by its whole text, as the tree of the frame may hold it at any depth.
    for (const gui::FrameNode& node : frame.nodes)
        if (node.shaped && frame.text_of(node) == marks) line = &node;
    ASSERT_TRUE(line) << "the output shows the line";
    std::size_t glyphs = 0;
    for (const QGlyphRun& run : line->shaped->glyph_runs())
        for (const quint32 glyph : run.glyphIndexes()) {
            // Index 0 in a font is the glyph for a missing character, so any 0 means a mark was
            // not found. The count guards the check itself: with no glyph runs the loop would pass
            // without having looked at anything.
            ++glyphs;
            EXPECT_NE(glyph, 0u) << "a box in " << run.rawFont().familyName().toStdString();
        }
    EXPECT_GE(glyphs, 30u);
    if (const char* out = std::getenv("QM_SCREENSHOTS"))
        w().screenshot().save(QString::fromStdString((fs::path(out) / "tests-output-marks.png").string()));
}

TEST_F(Panel, the_output_of_a_run_follows_its_end_until_the_user_scrolls_up) {
    auto store = store::StoreHandle::open(data.path() / "state.db");
    ASSERT_TRUE(store) << store.error().message();
    workspace::AppState::init(app, *store, workspace::AppWindows{});
    // Prints 301 lines and then waits for a file named "go" in the project folder. This holds the
    // run open for as long as the test needs to scroll, and "end" is printed only after the file
    // is written.
    const std::string command = "seq 1 300; echo done; while [ ! -e go ]; do sleep 0.02; done; echo end";
    // Stored before open(), so the first load already lists the command as a suite.
    ASSERT_TRUE(store::set_setting(*store, "tests.commands.3", base::Json::array({command})));
    open();
    ASSERT_EQ(p().loaded().suites.size(), 1u);
    // Drawn while the command runs: waiting for idle would wait for its end.
    const auto draw_now = [&](const std::function<void(TestsPanel&, TestsPanel::Cx&)>& change) {
        panel->update(app, change);
        app.run_foreground_until_idle();
        w().window().draw_frame();
    };
    draw_now([&](TestsPanel& p, TestsPanel::Cx& cx) {
        p.select(selection::SuiteItem{p.loaded().suites.front().id}, cx);
        p.run_suite(p.loaded().suites.front().id, {}, cx);
    });
    // Gives the newest line of the running output, or nothing when no suite runs.
    const auto live = [&] {
        const auto& current = p().test_runs().read(app).current;
        const auto* run = current ? std::get_if<current::SuiteRun>(&*current) : nullptr;
        return run ? run->handle->live_output_tail(1) : std::string();
    };
    // The command is a real process, so this waits in real time; the test clock has no say in when
    // its output arrives.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (live() != "done\n" && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(live(), "done\n");
    // The last row laid out, its text and place, and the block's place.
    struct Last {
        std::string text;
        QRectF row;
        QRectF block;
    };
    // Asks for a new drawing on each call, because the output may have grown since the last one,
    // and takes the last row of the block. Only rows near the view are laid out, so that row tells
    // how far down the view is.
    const auto last_row = [&] {
        draw_now([](TestsPanel&, TestsPanel::Cx& cx) { cx.notify(); });
        const gui::Frame& frame = w().frame();
        const gui::FrameNode& block = w().get("suite-output");
        const gui::FrameNode& row = frame.nodes[std::size_t(block.children.back())];
        return Last{frame.text_of(row), row.bounds, block.bounds};
    };
    const Last end = last_row();
    EXPECT_EQ(end.text, "done");
    // Half a pixel is allowed for rounding.
    EXPECT_LE(end.row.bottom(), end.block.bottom() + 0.5) << "the newest line is in view";
    // A turn upwards by 200 pixels takes the end out of view, and the next drawing must not jump
    // back to it.
    w().window().dispatch_scroll_wheel(gui::ScrollWheelEvent{end.block.center(), {0, 200}, {}, true, {}});
    EXPECT_NE(last_row().text, "done") << "scrolled up, the user reads on where they are";

    // Back at the end, it follows again, into the result that replaces it.
    w().window().dispatch_scroll_wheel(gui::ScrollWheelEvent{end.block.center(), {0, -100000}, {}, true, {}});
    // Lets the command's loop end, so the run finishes with "end" as its last line.
    folder.write("go", "");
    ASSERT_TRUE(app.run_until([&] { return !p().test_runs().read(app).current; }, 30s));
    w().draw();
    const Last last = last_row();
    // Only the first six characters are compared, since more text may follow the word.
    EXPECT_EQ(w().text("suite-status").substr(0, 6), "Passed");
    // The finished result has taken the place of the live output, and the block must still stand
    // at its end and not start again from the top.
    EXPECT_EQ(last.text, "end");
    EXPECT_LE(last.row.bottom(), last.block.bottom() + 0.5) << "the end of the result is in view";
}

}  // namespace
}  // namespace uitest
