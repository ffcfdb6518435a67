/*
 * Keeps the list of a project's tests and suites, and carries out what the user does with them:
 * running, recording, repairing, deleting and storing passwords. Disk changes and finished work
 * lead to a reload, which reads the folder in a task and swaps in the whole result before the rows
 * are rebuilt. Runs live in a model shared through the hub and the recording in an app-wide slot,
 * so the panel observes the one and polls the other with a timer. Tasks hold the panel weakly and
 * come back through update_if_live, so a closed panel is skipped.
 */
#include "uitest_views/tests_panel.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "base/json.h"
#include "base/text.h"
#include "platform/folders.h"
#include "platform/remove_beneath.h"
#include "platform/root.h"
#include "remote/drive_looks.h"
#include "remote/look_handing_over.h"
#include "uitest/prompts.h"
#include "uitest/runner/look.h"
#include "uitest/runner/recording.h"
#include "uitest/runner/support.h"
#include "uitest/secrets.h"
#include "uitest/test_files.h"
#include "uitest_views/room_state.h"

namespace uitest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr runtime::Duration tick_every = 600ms;

// Counts a recording of whichever project, since the slot is shared by the whole app. Callers that
// may only touch their own project's recording compare the project as well.
bool recording_open(const runtime::App& app) {
    const auto* slot = app.try_global<TestRecordingSlot>();
    return slot && slot->current.has_value();
}

}  // namespace

std::string step_count(std::size_t n) { return n == 1 ? "1 step" : fmt::format("{} steps", n); }

// Measures the width in units of a sixteenth of a rem, so larger text reaches the compact layout
// sooner. At 600 px and a rem of 20 this gives 600 / 20 * 16 = 480, which is compact but not
// narrow. Exactly 560 units is not compact. With an unknown width or a rem of zero or less, the
// default layout is used.
PanelLayout panel_layout(std::optional<float> width_px, float rem_size) {
    if (!width_px || rem_size <= 0) return {};
    const float units = *width_px / rem_size * 16.0f;
    return {.compact = units < 560.0f, .narrow = units < 400.0f};
}

// The text depends on the target twice over: which tools the agent is told to use, and what state
// a run starts from. Everything that is not a web target is treated as a device.
std::string recording_prompt(const TestCase& test) {
    const bool web = test.target.kind == TargetKind::Web;
    const std::string checks =
        test.description.empty() ? "(nothing was said: go through the main flow)" : test.description;
    const std::string first = web ? fmt::format("Open {} with browser_open.", test.target.text)
                                  : fmt::format("Start {} with device_launch.", test.target.text);
    return fmt::format(
        "Record a UI test in Quillmarch named “{}”.\n\nWhat it should check: {}\n\n{} Then do it step by step with the "
        "{} tools. Each thing you click, tap or type becomes a step that names the element by what it says (the "
        "“Sign in” button), so act on the real control: with a selector from browser_snapshot, or the middle of an "
        "element from device_ui, rather than a point you guessed. After each result the user should see, call "
        "test_expect (kind text with words on the screen, kind no_text, or kind url); where how the screen looks is "
        "what matters, call it with kind look. Every action that works is kept, so avoid detours you would undo. "
        "Each run of the test starts where this recording does: {}, so sign in as a part of it when it needs that. "
        "When done, reply with a one-line summary.",
        test.name, checks, first, web ? "browser_*" : "device_*",
        web ? "the site keeps nothing from before (it is signed out)" : "the app starts at its first screen");
}

// Holds a registration in the watcher's interest registry for as long as it lives. Copying is off
// because the first copy to be destroyed would clear the key for the others.
struct TestsPanel::TestsFolderInterest {
    std::shared_ptr<files::InterestRegistry> registry;
    std::uint64_t key;
    // The key is made through the member and not through `r`, which has been moved from by then.
    // This needs `registry` to stay declared before `key`.
    TestsFolderInterest(std::shared_ptr<files::InterestRegistry> r, files::InterestRegistry::PathSet paths)
        : registry(std::move(r)), key(registry->new_key()) {
        registry->set(key, std::move(paths));
    }
    TestsFolderInterest(const TestsFolderInterest&) = delete;
    TestsFolderInterest& operator=(const TestsFolderInterest&) = delete;
    ~TestsFolderInterest() { registry->set(key, std::nullopt); }
};

// Builds the panel and wires it up: the runs model, the folder watcher and the search field. No
// tests are loaded here; the caller has to ask for the first reload.
runtime::Entity<TestsPanel> TestsPanel::create(std::int64_t project_id, fs::path project_folder, runtime::App& app) {
    auto runs = TestRunHub::runs_for(project_id, app);
    return app.new_entity<TestsPanel>([&](Cx& cx) {
        TestsPanel panel;
        panel.m_self = cx.weak_entity();
        panel.m_project_id = project_id;
        panel.m_project_folder = std::move(project_folder);
        panel.m_test_runs = runs;
        // Starting from the present revision keeps runs that ended before the panel existed from
        // counting as news in on_runs_changed.
        panel.m_runs_seen = runs.read(cx.app()).revision;
        panel.m_subscriptions.push_back(cx.observe(runs, [](TestsPanel& p, Cx& pcx) { p.on_runs_changed(pcx); }));
        // The list follows the folder as `test.list` does, which reads it at
        // every call.
        panel.m_watcher = files::ProjectWatcher::shared(panel.m_project_folder, cx.app());
        const fs::path root = panel.m_watcher.read(cx.app()).root();
        // Derived from the watcher's root and not from the project folder as given, because
        // on_disk compares this path with the ones the watcher reports.
        panel.m_watched_tests = tests_folder(root);
        // The parent is registered too, so that the tests folder being created or removed is
        // noticed, not just changes within it.
        panel.m_interest = std::make_shared<TestsFolderInterest>(
            panel.m_watcher.read(cx.app()).interests(),
            files::InterestRegistry::PathSet{panel.m_watched_tests.string(),
                                             panel.m_watched_tests.parent_path().string()});
        panel.m_subscriptions.push_back(cx.subscribe<files::FilesChanged>(
            panel.m_watcher,
            [](TestsPanel& p, const files::FilesChanged& e, Cx& pcx) { p.on_disk(e.paths, e.rescan, pcx); }));
        // Files that the project ignores arrive as a separate event, and the tests folder may be
        // among them. This event brings no rescan flag here, hence the false.
        panel.m_subscriptions.push_back(cx.subscribe<files::IgnoredFilesChanged>(
            panel.m_watcher,
            [](TestsPanel& p, const files::IgnoredFilesChanged& e, Cx& pcx) { p.on_disk(e.paths, false, pcx); }));
        panel.m_search.on_event(
            [weak = cx.weak_entity()](gui::TextInputEvent event, const std::string&, gui::Window&, runtime::App& app) {
                if (event != gui::TextInputEvent::Changed) return;
                weak.update_if_live(app, [](TestsPanel& p, Cx& pcx) {
                    // Searching only filters what is already loaded, so the rows are rebuilt
                    // without reading the disk.
                    p.refresh_rows();
                    pcx.notify();
                });
            });
        return panel;
    });
}

void TestsPanel::emit(workspace::TestsEvent event, Cx& cx) { cx.emit(std::move(event)); }

// Starts a load and returns at once. The task is kept in m_load, so a newer reload takes the place
// of one still under way. Folder, commands and id are captured by value because the work outlives
// this call.
void TestsPanel::reload(Cx& cx) {
    m_load = cx.spawn([folder = m_project_folder, commands = extra_commands(cx.app()), id = m_project_id](
                          runtime::WeakEntity<TestsPanel> self, runtime::App& app) -> runtime::Task<void> {
        // The project's folder may lie on a drive, or hold one: each part is
        // listed on its drive's lane.
        auto job = remote::walk_handing_over(app, {folder},
                                             [folder, commands, id] { return load_tests(folder, commands, id); });
        remote::Walked<LoadedTests> walked = co_await std::move(job);
        self.update_if_live(app, [&](TestsPanel& p, Cx& pcx) {
            // A walk can bring a list and an unanswered part together. The list is then shown and
            // the message goes with it, so one silent drive does not hide the tests that were
            // found.
            std::optional<std::string> unanswered;
            if (walked.unanswered) unanswered = walked.unanswered->message();
            if (walked.found)
                p.apply_loaded(std::move(*walked.found), pcx, std::move(unanswered));
            else
                p.load_unanswered(std::move(*unanswered), pcx);
        });
    });
}

// Reloads for the tests folder, its parent, or a file directly in the folder. With tests in
// /p/.quillmarch/tests, a change to tests/sign-in.json counts, while tests/a/b.json does not, as
// its parent is tests/a. A rescan reloads whatever the paths are.
void TestsPanel::on_disk(const std::vector<fs::path>& paths, bool rescan, Cx& cx) {
    const fs::path& tests = m_watched_tests;
    const bool touched = rescan || std::ranges::any_of(paths, [&](const fs::path& path) {
                             return path == tests || path == tests.parent_path() || path.parent_path() == tests;
                         });
    if (touched) reload(cx);
}

void TestsPanel::apply_loaded(LoadedTests loaded, Cx& cx, std::optional<std::string> unanswered) {
    // Has to run before the move below, because it compares the old load with the new one to
    // adjust the open rows and the selection. When it returns true, the detail view gives way to
    // the list.
    if (apply_load_choices(m_loaded, loaded, m_open, m_selection)) m_detail_in_front = false;
    // Replaces all lists at once, so pointers from find_test and find_suite must not be held
    // across a load.
    m_loaded = std::move(loaded);
    m_loading = false;
    m_load_error = std::move(unanswered);
    // The files may have changed with the load (a look accepted): read them again.
    m_pictures.clear();
    decode_open_row(cx);
    refresh_rows();
    cx.notify();
}

void TestsPanel::load_unanswered(std::string sentence, Cx& cx) {
    // Nothing was read, so what the last load found is still the best known.
    m_loading = false;
    m_load_error = std::move(sentence);
    cx.notify();
}

// The rows follow from the load, the search text, the failed-only switch and the open keys.
// Whoever changes one of these has to call this before notifying, or the list shows the old state.
void TestsPanel::refresh_rows() { m_rows = build_rows(m_loaded, m_search.text(), m_only_failed, m_open); }

void TestsPanel::toggle_open(const std::string& key, Cx& cx) {
    // erase returns 0 when the key was not there, and only then is it inserted, so one call flips
    // the row either way.
    if (!m_open.erase(key)) m_open.insert(key);
    refresh_rows();
    cx.notify();
}

// Repaints and tells the loop whether to go on. The repaint comes first, so the tick that finds
// everything ended still draws that final state.
bool TestsPanel::tick_once(Cx& cx) {
    cx.notify();
    return m_test_runs.read(cx.app()).current.has_value() || recording_open(cx.app());
}

// Starts the repaint timer if something runs or is recorded and no timer is going. It can
// therefore be called freely, and each action that may start work does so.
void TestsPanel::watch_runs(Cx& cx) {
    if (m_ticking) return;
    if (!m_test_runs.read(cx.app()).current && !recording_open(cx.app())) return;
    m_ticking = true;
    m_tick = cx.spawn([](runtime::WeakEntity<TestsPanel> self, runtime::App& app) -> runtime::Task<void> {
        bool go = true;
        while (go) {
            co_await app.timer(tick_every);
            // Cleared before the update: when the panel is gone the callback does not run, `go`
            // stays false and the loop ends.
            go = false;
            self.update_if_live(app, [&](TestsPanel& p, Cx& pcx) { go = p.tick_once(pcx); });
        }
        // The finished task stays until the next tick replaces it.
        self.update_if_live(app, [](TestsPanel& p, Cx&) { p.m_ticking = false; });
    });
}

// Called for each change of the shared runs. Only a new revision resets the view and reloads;
// other changes just repaint and make sure the timer is going.
void TestsPanel::on_runs_changed(Cx& cx) {
    std::optional<PanelNotice> taken;
    std::uint64_t revision = 0;
    m_test_runs.update(cx.app(), [&](WorkspaceTestRuns& runs) {
        // Taken out of the model and not copied, so that the same notice does not come back with
        // the next change.
        taken = std::exchange(runs.pending_notice, std::nullopt);
        revision = runs.revision;
    });
    if (taken) m_notice = std::move(taken);
    if (revision != m_runs_seen) {
        m_runs_seen = revision;
        // A new revision may shift the list of reports, so an index or step chosen in the old list
        // could point at something else.
        m_selected_run = 0;
        m_chosen_step.reset();
        m_look_view = LookView::Now;
        reload(cx);
    }
    watch_runs(cx);
    cx.notify();
}

// All runs started from the panel pass through here. An empty list leaves the present notice and
// choices as they are; otherwise both are cleared, since they speak of an earlier run.
void TestsPanel::queue_runs(std::vector<RunJob> jobs, Cx& cx) {
    if (jobs.empty()) return;
    enqueue_runs(m_test_runs, std::move(jobs), cx.app());
    m_notice.reset();
    m_chosen_step.reset();
    m_look_view = LookView::Now;
    watch_runs(cx);
    cx.notify();
}

void TestsPanel::run_all(Cx& cx) {
    std::vector<RunJob> jobs;
    for (const Suite& suite : m_loaded.suites) jobs.push_back(jobs::SuiteRun{.suite = suite, .only = {}});
    for (const ListedTest& test : m_loaded.tests) {
        // A test without steps has not been recorded yet, so there is nothing to run.
        if (test.test.steps.empty()) continue;
        jobs.push_back(jobs::UiTest{.test = test.test, .path = test.path, .every_variant = false});
    }
    queue_runs(std::move(jobs), cx);
}

void TestsPanel::stop(Cx& cx) {
    stop_runs(m_test_runs, cx.app());
    cx.notify();
}

void TestsPanel::toggle_only_failed(Cx& cx) {
    m_only_failed = !m_only_failed;
    refresh_rows();
    cx.notify();
}

// Picking the selected item again keeps its output position, run and step, and only brings the
// detail to the front and closes the forms. A different item starts afresh, which also drops a
// password prompt opened for the former one.
void TestsPanel::select(Selection item, Cx& cx) {
    if (!(item == m_selection)) {
        m_output.start_at_top();
        m_output_run.reset();
        m_selected_run = 0;
        m_secret_prompt.reset();
        m_chosen_step.reset();
        m_look_view = LookView::Now;
    }
    m_selection = std::move(item);
    m_detail_in_front = true;
    m_new_test.reset();
    m_command_form.reset();
    cx.notify();
}

void TestsPanel::close_forms(Cx& cx) {
    m_detail_in_front = false;
    m_new_test.reset();
    m_command_form.reset();
    cx.notify();
}

// The pointer leads into the loaded list and is good only until the next load; null when the path
// is not listed. Work that goes on in a task copies the test first.
const ListedTest* TestsPanel::find_test(const fs::path& path) const {
    const auto it = std::ranges::find(m_loaded.tests, path, &ListedTest::path);
    return it == m_loaded.tests.end() ? nullptr : &*it;
}

const Suite* TestsPanel::find_suite(const std::string& id) const {
    const auto it = std::ranges::find(m_loaded.suites, id, &Suite::id);
    return it == m_loaded.suites.end() ? nullptr : &*it;
}

void TestsPanel::run_test(const fs::path& path, bool every_variant, Cx& cx) {
    const ListedTest* test = find_test(path);
    // An unknown path gets the same answer as a test that has no steps.
    if (!test || test->test.steps.empty()) {
        m_notice = PanelNotice{"Record the test first.", true};
        cx.notify();
        return;
    }
    queue_runs({jobs::UiTest{.test = test->test, .path = path, .every_variant = every_variant}}, cx);
}

void TestsPanel::run_suite(const std::string& id, std::vector<Case> only, Cx& cx) {
    const Suite* suite = find_suite(id);
    if (!suite) return;
    // The suite goes into the job as a copy, so a reload while it waits in the queue does not
    // change it.
    queue_runs({jobs::SuiteRun{.suite = *suite, .only = std::move(only)}}, cx);
}

// Recording starts in two parts: the preparation runs in a task, and on_recording_ready then hands
// the work to the agent. One recording at a time is allowed, even when the open one belongs to
// another project.
void TestsPanel::record_test(const fs::path& path, Cx& cx) {
    const ListedTest* test = find_test(path);
    if (!test) return;
    if (recording_open(cx.app())) {
        m_notice = PanelNotice{"A test is already being recorded: stop it first.", true};
        cx.notify();
        return;
    }
    m_notice = PanelNotice{"Getting ready to record…", false};
    // Captures a copy of the test, because `test` points into a list that a reload may replace
    // before the preparation is done.
    cx.spawn([project = m_project_id, path, test = test->test](runtime::WeakEntity<TestsPanel> self,
                                                               runtime::App& app) -> runtime::Task<void> {
          auto ready = begin_recording(project, path, test, app);
          base::Result<void> outcome = co_await std::move(ready);
          // Begins as the test itself and turns into the error if the preparation failed, so that
          // the handler needs a single argument for both.
          base::Result<TestCase> answer = test;
          if (!outcome) answer = std::unexpected(outcome.error());
          self.update_if_live(app, [&](TestsPanel& p, Cx& pcx) { p.on_recording_ready(std::move(answer), pcx); });
      }).detach();
    cx.notify();
}

void TestsPanel::on_recording_ready(base::Result<TestCase> ready, Cx& cx) {
    if (!ready) {
        m_notice = PanelNotice{ready.error().message(), true};
        cx.notify();
        return;
    }
    // A plain recording is to be saved into its file when it ends, so a repair mark left from
    // before must not carry over.
    m_repairing = false;
    m_notice.reset();
    watch_runs(cx);
    // The agent is asked only after the recording has begun successfully, since its actions are
    // what becomes the steps.
    emit(workspace::tests_event::AskAgent{.label = "Record test: " + ready->name, .text = recording_prompt(*ready)},
         cx);
    cx.notify();
}

// Ends this project's recording and picks how it is saved; a recording of another project is left
// alone. The save finishes in a task, which reports to on_recording_kept whether it worked.
void TestsPanel::stop_recording(Cx& cx, RecordingEnd how) {
    const auto* slot = cx.app().try_global<TestRecordingSlot>();
    if (!slot || !slot->current || slot->current->project != m_project_id) return;
    // File and repair mark are both read before the recording is ended, because the slot and the
    // field no longer hold them when the answer arrives.
    const fs::path test = slot->current->file;
    const bool repair = m_repairing;
    // A repair keeps the passwords alone: its steps are a proposal that the
    // user keeps or discards, never written before they choose.
    RecordingSave save = save_recording_into_test;
    if (repair)
        save = [](TestRecording recording) -> base::Result<SavedRecording> {
            auto kept = secrets::keep_recorded_passwords(std::move(recording));
            if (!kept) return std::unexpected(std::move(kept).error());
            return SavedRecording{kept->file, std::move(kept->steps)};
        };
    else if (how == RecordingEnd::save_without_passwords)
        save = [](TestRecording recording) {
            // The password steps are taken out before saving, so they never reach the file or the
            // password store.
            return save_recording_into_test(without_password_steps(std::move(recording)));
        };
    // The one door that puts the recording back when its save fails.
    auto saving = end_recording(cx.app(), std::move(save));
    if (!saving) return;
    m_repairing = false;
    // Detached, so the save is not tied to a task field that later work of the panel could
    // overwrite.
    cx.spawn([repair, test, saving = std::move(*saving)](runtime::WeakEntity<TestsPanel> self,
                                                         runtime::App& app) mutable -> runtime::Task<void> {
          base::Result<SavedRecording> saved = co_await std::move(saving);
          // Both kinds of ending are brought into one form. For a repair these steps become the
          // proposal; for a plain recording they are already in the file and only their number is
          // used.
          base::Result<Proposal> kept = saved ? base::Result<Proposal>(Proposal{saved->file, std::move(saved->steps)})
                                              : base::Result<Proposal>(std::unexpected(saved.error()));
          self.update_if_live(app,
                              [&](TestsPanel& p, Cx& pcx) { p.on_recording_kept(std::move(kept), repair, test, pcx); });
      }).detach();
    cx.notify();
}

void TestsPanel::discard_recording(Cx& cx) {
    // The qualifier is needed: inside the class the bare name would find this method and not the
    // free function. A false answer means nothing was ended, so the notice and repair mark stay.
    if (!uitest::discard_recording(m_project_id, cx.app())) return;
    m_repairing = false;
    m_notice = PanelNotice{.text = "The recording ended and nothing was saved.", .error = false};
    cx.notify();
}

// A failed save restores the repair mark that stop_recording had cleared, so that stopping again
// is treated the same way. The notice also names the test. On success a repair becomes a proposal,
// while a plain recording just reports how many steps it has.
void TestsPanel::on_recording_kept(base::Result<Proposal> kept, bool repair, const fs::path& test, Cx& cx) {
    if (!kept) {
        // The recording goes on, a repair's too.
        m_repairing = repair;
        m_notice = PanelNotice{
            .text = "The recording could not be kept: " + kept.error().with_causes(), .error = true, .test = test};
        cx.notify();
        return;
    }
    // Counted before the steps are moved into the proposal.
    const std::size_t count = kept->steps.size();
    if (repair) {
        m_proposal = std::move(*kept);
        m_notice = PanelNotice{"The agent proposes " + step_count(count) + ": keep or discard them below.", false};
    } else if (count > 0) {
        m_notice = PanelNotice{"Recorded " + step_count(count) + ".", false};
    } else {
        m_notice = PanelNotice{"Nothing was recorded: the agent did not act in the browser or on the phone.", true};
    }
    m_chosen_step.reset();
    reload(cx);
    cx.notify();
}

// Writes the proposed steps into the test's file. The proposal is taken out first, so a second
// call finds nothing to do, and it is dropped without a notice if the test is no longer listed.
void TestsPanel::keep_proposal(Cx& cx) {
    std::optional<Proposal> proposal = std::exchange(m_proposal, std::nullopt);
    if (!proposal) return;
    const ListedTest* listed = find_test(proposal->test);
    if (listed) {
        // Read again so that changes made to the file since the last load, such as its name or
        // description, survive and only the steps are replaced. If it can't be read, the loaded
        // copy serves as the base.
        auto read = read_test_file(proposal->test);
        TestCase test = read ? std::move(*read) : listed->test;
        test.steps = std::move(proposal->steps);
        auto written = write_test_file(proposal->test, test);
        if (written) {
            // Looked up once more because find_test gives a const pointer. The entry must be
            // there, as the list has not changed since that check. It is updated only after the
            // write succeeded, so list and file agree.
            auto it = std::ranges::find(m_loaded.tests, proposal->test, &ListedTest::path);
            it->test = test;
            m_notice = PanelNotice{"Kept the fix. Run the test to check it.", false};
        } else {
            m_notice = PanelNotice{written.error().with_causes(), true};
        }
        refresh_rows();
    }
    cx.notify();
}

void TestsPanel::discard_proposal(Cx& cx) {
    m_proposal.reset();
    cx.notify();
}

// The index is not checked against the reports here; repair_test, for one, falls back to the first
// report when it is past the end.
void TestsPanel::choose_run(std::size_t index, Cx& cx) {
    m_selected_run = index;
    m_chosen_step.reset();
    m_look_view = LookView::Now;
    cx.notify();
}

void TestsPanel::delete_test(const fs::path& path, Cx& cx) {
    // The tests folder is the agent's to change: the file goes from its
    // folder as reached beneath the held project, never through a link out.
    base::Result<platform::Root> project = platform::Root::held_folder(m_project_folder);
    // A project folder that can't be held gives an error of the same type as a failed removal, so
    // one check covers both. NotFound counts as success: the file is gone, which is what was
    // wanted.
    if (auto removed = project ? platform::remove_beneath(*project, path)
                               : base::Result<void>(std::unexpected(std::move(project).error()));
        !removed && !removed.error().is(platform::PlatformErrorKind::NotFound)) {
        m_notice = PanelNotice{"Could not delete it: " + removed.error().message(), true};
    } else {
        m_notice.reset();
        m_selection = {};
        m_detail_in_front = false;
    }
    // Reloaded after a failure too, so the list shows what is really on disk.
    reload(cx);
    cx.notify();
}

// As in keep_proposal, the file is read again first so that newer edits are not overwritten, and
// the loaded copy changes only once the write has worked.
void TestsPanel::flip_clean(const fs::path& path, Cx& cx) {
    auto it = std::ranges::find(m_loaded.tests, path, &ListedTest::path);
    if (it == m_loaded.tests.end()) return;
    auto read = read_test_file(path);
    TestCase test = read ? std::move(*read) : it->test;
    // Negates what starts_clean() answers and not the stored field, so the switch turns over the
    // state that is in effect.
    test.clean = !test.starts_clean();
    if (auto written = write_test_file(path, test); !written) {
        m_notice = PanelNotice{written.error().with_causes(), true};
    } else {
        it->test = std::move(test);
    }
    refresh_rows();
    cx.notify();
}

// Opens a recording that keeps the steps before the first failure of the shown report, then asks
// the agent to go on from there. It does nothing without a report or a failure. The steps that
// come back are a proposal, not a change to the file.
void TestsPanel::repair_test(const fs::path& path, Cx& cx) {
    const ListedTest* listed = find_test(path);
    const auto runs = m_loaded.runs.find(path);
    if (!listed || runs == m_loaded.runs.end() || runs->second.empty()) return;
    const RunReport& shown = m_selected_run < runs->second.size() ? runs->second[m_selected_run] : runs->second.front();
    const auto& results = shown.report.steps;
    const auto failed = std::ranges::find(results, StepOutcome::Failed, &StepResult::outcome);
    if (failed == results.end()) return;
    const std::size_t at = std::size_t(failed - results.begin());
    // Reports include the start step, so the failure's index fits this list and not the one in the
    // file.
    const std::vector<Step> steps = listed->test.steps_with_start();
    // The index alone is not enough: after an edit, another step may stand at that place. The step
    // itself has to be equal, or the wrong part of the test would be replaced.
    if (at >= steps.size() || !(failed->step == steps[at])) {
        m_notice = PanelNotice{"That failure is from an older version of the test: run it again first.", true};
        cx.notify();
        return;
    }
    // The file's steps before the broken one; the added start step is not the file's.
    const std::size_t added = steps.size() - listed->test.steps.size();
    // With "Sign in" and "Save" in the file and an added Open, steps has 3 entries and added is 1.
    // A failure of "Save" is at 2, so kept is 1 and only "Sign in" stays. If the Open itself
    // failed, at is 0 and nothing is kept; the comparison also prevents the unsigned subtraction
    // from wrapping.
    const std::size_t kept = at > added ? at - added : 0;
    std::vector<Step> before(listed->test.steps.begin(), listed->test.steps.begin() + std::ptrdiff_t(kept));
    if (auto opened = open_recording(m_project_id, path, before, cx.app()); !opened) {
        m_notice = PanelNotice{opened.error().message(), true};
        cx.notify();
        return;
    }
    // Set only once the recording is open, since stop_recording reads it to choose between a
    // proposal and writing the file.
    m_repairing = true;
    watch_runs(cx);
    // Gets the index within the whole run, start step included, not the number of kept steps.
    AgentPrompt repair = repair_prompt(listed->test, at, *failed);
    emit(workspace::tests_event::AskAgent{.label = std::move(repair.title), .text = std::move(repair.prompt)}, cx);
    cx.notify();
}

// Shows a masked field for the named password and replaces a prompt that is already open.
// Submitting it leads to save_password; the handler holds the panel weakly because the panel owns
// the field.
void TestsPanel::open_password_prompt(std::string name, gui::Window& window, Cx& cx) {
    SecretPrompt prompt{.name = std::move(name),
                        .input = gui::TextInput({.placeholder = "The password this test types", .masked = true})};
    prompt.input.on_event(
        [weak = cx.weak_entity()](gui::TextInputEvent event, const std::string&, gui::Window&, runtime::App& app) {
            if (event != gui::TextInputEvent::Submitted) return;
            weak.update_if_live(app, [](TestsPanel& p, Cx& pcx) { p.save_password(pcx); });
        });
    window.focus(prompt.input.focus_handle());
    m_secret_prompt = std::move(prompt);
    cx.notify();
}

// Takes the prompt away first, so it closes at once and a second submit finds nothing. An empty
// text closes it without storing anything.
void TestsPanel::save_password(Cx& cx) {
    std::optional<SecretPrompt> prompt = std::exchange(m_secret_prompt, std::nullopt);
    if (!prompt) return;
    const std::string text = prompt->input.text();
    if (!text.empty()) {
        // Detached: a later task of the panel never cancels a password on its way to the store.
        cx.spawn([project = m_project_id, name = prompt->name,
                  text](runtime::WeakEntity<TestsPanel> self,
                        runtime::App& app) -> runtime::
                                               Task<void> {
                                                   // The store is reached on a background thread, so
                                                   // the job works on its own copies and leaves the
                                                   // panel's state alone.
                                                   auto job = app.background().spawn([project, name, text] {
                                                       return secrets::save_password(project, name, text);
                                                   });
                                                   base::Result<void> saved = co_await std::move(job);
                                                   self.update_if_live(app, [&](TestsPanel& p, Cx& pcx) {
                                                       // Remembered only when the store accepted it; a
                                                       // failure shows its causes instead.
                                                       if (saved) p.m_saved_passwords.insert(name);
                                                       p.m_notice = saved ? PanelNotice{"Saved on this computer. Run the test again.", false}
                                     : PanelNotice{"Could not save it: " + saved.error().with_causes(), true};
                                                       p.reload(pcx);
                                                       pcx.notify();
                                                   });
                                               })
            .detach();
    }
    cx.notify();
}

void TestsPanel::close_password_prompt(Cx& cx) {
    m_secret_prompt.reset();
    cx.notify();
}

// Asks the agent about a suite's last results, so it needs both the suite and a result for it and
// otherwise does nothing. Without a case the key stays empty and the prompt is about the suite;
// with one, group and name pick it out.
void TestsPanel::fix_with_agent(const std::string& id, const std::optional<Case>& only, Cx& cx) {
    const Suite* suite = find_suite(id);
    const auto result = m_loaded.results.find(id);
    if (!suite || result == m_loaded.results.end()) return;
    std::optional<CaseKey> key;
    if (only) key = CaseKey{only->group, only->name};
    AgentPrompt fix = suite_fix_prompt(*suite, result->second, key);
    emit(workspace::tests_event::AskAgent{.label = std::move(fix.title), .text = std::move(fix.prompt)}, cx);
}

}  // namespace uitest
