#pragma once

// The Tests tool of a workspace: the project's suites and UI tests with
// their last results, what runs now, and the detail pane of the chosen item
// (a UI test's room, a suite's run view, one case), or one of the two forms.
// The panel holds the truth the views draw; the run queue and the recording
// are the runner's.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <QImage>

#include "files/project_watcher.h"
#include "gui/element.h"
#include "gui/input.h"
#include "gui/list/uniform_list.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/task.h"
#include "store/kept_typing.h"
#include "uitest/control.h"
#include "uitest/new_test.h"
#include "uitest/runner/hub.h"
#include "uitest_views/load.h"
#include "uitest_views/output_list.h"
#include "workspace/screen/tool_events.h"

namespace uitest {

namespace selection {
struct UiTest {
    std::filesystem::path path;
    friend bool operator==(const UiTest&, const UiTest&) = default;
};
struct SuiteItem {
    std::string id;
    friend bool operator==(const SuiteItem&, const SuiteItem&) = default;
};
struct CaseItem {
    std::string suite;
    std::string group;
    std::string name;
    friend bool operator==(const CaseItem&, const CaseItem&) = default;
};
}  // namespace selection
using Selection = std::variant<std::monostate, selection::UiTest, selection::SuiteItem, selection::CaseItem>;

// One row of the tests list; the row's drawing reads only this and the
// run queue (for running and waiting).
struct TestRow {
    enum class Kind : std::uint8_t { Heading, Suite, Group, Case, Test, Empty };
    Kind kind = Kind::Heading;
    std::string text;
    // None, passed, failed or not run: the mark beside the row.
    enum class Mark : std::uint8_t { None, Passed, Failed, NotRun };
    Mark mark = Mark::None;
    Selection item;
    // 0 for suites and UI tests, 1 for groups and the cases right under a
    // suite, 2 for the cases of a group.
    std::uint8_t level = 0;
    // A suite's or a group's key in the open set, and whether it is in it.
    std::string key;
    bool open = false;
    // A suite with cases in its last result can be opened.
    bool openable = false;
    // The summary at the end: a suite's, a group's failed or case count.
    std::string trailing;
    bool trailing_failed = false;
    // The whole text where `text` is shortened (a group).
    std::string tooltip;
    std::string element_id;
};

// A group's text shortened: "tests.api.auth.LoginTest" shows as "auth.LoginTest".
std::string short_group(std::string_view group);
// A suite row's summary: "2 failed", the number of cases, or "failed".
std::string suite_row_summary(const SuiteResult& result);
// The group key of the open set: the suite, a NUL and the group.
std::string group_key(std::string_view suite, std::string_view group);

// The rows for the loaded tests: "Project tests" with each suite, its
// groups and cases as far as they are open, then "UI tests"; narrowed by
// the search text (any case) and to what failed.
std::vector<TestRow> build_rows(const LoadedTests& loaded, std::string_view search, bool only_failed,
                                const std::set<std::string>& open = {});
// A load's newer results open the suites and groups that failed and close
// the others; the selection stays when it still exists, else the first
// failing suite, failing test, suite or test is chosen. Gives whether the
// selection was replaced.
bool apply_load_choices(const LoadedTests& before, const LoadedTests& after, std::set<std::string>& open,
                        Selection& selection);

// The rem-scaled width that decides the layout: compact below 560, narrow below 400.
struct PanelLayout {
    bool compact = false;
    bool narrow = false;
};
PanelLayout panel_layout(std::optional<float> width_px, float rem_size);

// Where a case's file is, or none when it cannot be told.
std::optional<std::filesystem::path> case_file_path(const std::filesystem::path& folder, const std::string& file);

// The prompt that asks an agent to record the test.
std::string recording_prompt(const TestCase& test);
// "1 step", "0 steps", "3 steps".
std::string step_count(std::size_t n);

// The open "Add a test command" form.
struct CommandForm {
    gui::TextInput input;
    // Why the last Add did not keep the command, shown under the field.
    std::optional<std::string> message = {};
};
// The open new UI test form's inputs beside its rules.
struct NewTestInputs {
    NewTestForm form;
    gui::TextInput checks;
    gui::TextInput start;
    gui::TextInput name;
};
struct SecretPrompt {
    std::string name;
    gui::TextInput input;
};
struct Proposal {
    std::filesystem::path test;
    std::vector<Step> steps;
};

// The picture a look review shows.
enum class LookView : std::uint8_t { Now, Accepted, Changes };
struct ReviewPicture {
    std::string label;
    LookView view = LookView::Now;
    std::filesystem::path path;
    friend bool operator==(const ReviewPicture&, const ReviewPicture&) = default;
};
// The screen after the step, then, when its look differs, the accepted look
// and the changes that the result names.
std::vector<ReviewPicture> look_pictures_of(const StepResult& result, const std::filesystem::path& run_folder);
// The first picture of the view, else the first.
std::size_t shown_picture(const std::vector<ReviewPicture>& pictures, LookView view);

// One change of a test's steps from its room, at a step of the file.
enum class StepEdit : std::uint8_t { InsertLookAfter, ClearLeftOutAreas, RemoveStep };
void apply_step_edit(TestCase& test, StepEdit edit, std::size_t index);

// An entry of a test's or a step's More menu; an empty label is a separator.
enum class MenuAction : std::uint8_t {
    None,
    InsertLook,
    ClearLeftOut,
    RemoveStep,
    RunEveryVariant,
    RecordAgain,
    ToggleClean,
    Export,
    EditSteps,
    Delete,
};
struct MenuEntry {
    std::string label;
    std::string id = {};
    MenuAction action = MenuAction::None;
    bool disabled = false;
    bool checked = false;
    bool trash = false;
    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};
struct StepMenuInput {
    bool is_look = false;
    bool next_is_look = false;
    bool has_left_out = false;
};
std::vector<MenuEntry> step_menu(const StepMenuInput& in);
struct TestMenuInput {
    bool web = true;
    bool busy = false;
    bool no_steps = false;
    bool clean = false;
};
std::vector<MenuEntry> test_menu(const TestMenuInput& in);

// What a step row of the room reads beside its step and result.
struct StepRowContext {
    const std::filesystem::path& path;
    const TestCase& test;
    // Start steps put in front of the file's own.
    std::size_t added_steps = 0;
    bool busy = false;
    std::optional<float> aspect;
    float width = 0;
};

class TestsPanel {
public:
    using Cx = runtime::Context<TestsPanel>;
    static runtime::Entity<TestsPanel> create(std::int64_t project_id, std::filesystem::path project_folder,
                                              runtime::App& app);

    gui::Element render(gui::Window& window, Cx& cx);
    gui::Element render_list(bool compact, gui::Window& window, Cx& cx);
    gui::Element render_detail(gui::Window& window, Cx& cx);
    gui::Element render_row(std::size_t index, gui::Window& window, runtime::App& app) const;

    // Loading and following the runs.
    void reload(Cx& cx);
    // Test files made, changed or removed on disk load the tests again.
    void on_disk(const std::vector<std::filesystem::path>& paths, bool rescan, Cx& cx);
    // A load's answer; `unanswered` is the drive's sentence when the part
    // of the project on a drive inside it did not answer, and `loaded` the
    // part found on this computer.
    void apply_loaded(LoadedTests loaded, Cx& cx, std::optional<std::string> unanswered = std::nullopt);
    // A load that read nothing: the project's folder is on a drive that did
    // not answer.
    void load_unanswered(std::string sentence, Cx& cx);
    void watch_runs(Cx& cx);
    // One step of the refresh tick: whether anything still runs.
    bool tick_once(Cx& cx);
    void on_runs_changed(Cx& cx);

    // The header's actions.
    void run_all(Cx& cx);
    void stop(Cx& cx);
    void toggle_only_failed(Cx& cx);
    void select(Selection item, Cx& cx);
    void close_forms(Cx& cx);
    void refresh_rows();
    // Opens or closes a suite or a group of its cases.
    void toggle_open(const std::string& key, Cx& cx);
    const std::set<std::string>& open_set() const { return m_open; }
    // Up or down among the rows that can be chosen, keeping what is in front.
    void move_selection(bool down, Cx& cx);

    // The room's actions.
    void run_test(const std::filesystem::path& path, bool every_variant, Cx& cx);
    void record_test(const std::filesystem::path& path, Cx& cx);
    void on_recording_ready(base::Result<TestCase> ready, Cx& cx);
    // Ends the recording under way and saves it; when the save fails the
    // recording goes on, and the notice says so on its test.
    void stop_recording(Cx& cx, RecordingEnd how = RecordingEnd::save);
    void discard_recording(Cx& cx);
    void on_recording_kept(base::Result<Proposal> kept, bool repair, const std::filesystem::path& test, Cx& cx);
    void keep_proposal(Cx& cx);
    void discard_proposal(Cx& cx);
    void choose_run(std::size_t index, Cx& cx);
    // Opens a step row: its pictures start decoding, the review shows Now.
    void select_step(std::size_t position, Cx& cx);
    void choose_look_view(LookView view, Cx& cx);
    // Decodes the pictures of the open step row that are not decoded yet.
    void decode_open_row(Cx& cx);
    // Accepts the look at `index` of the shown run, or every look of the runs that passed.
    void accept_look(const std::filesystem::path& path, bool only_one, std::size_t index, Cx& cx);
    // Writes the test for Playwright or Maestro, then opens the file.
    void export_test(const std::filesystem::path& path, Cx& cx);
    // Reads the file again, changes that copy and writes it back.
    void edit_test_file(const std::filesystem::path& path, StepEdit edit, std::size_t index, Cx& cx);
    void ignore_changed_areas(const std::filesystem::path& path, std::vector<Area> areas, std::size_t index, Cx& cx);
    void delete_test(const std::filesystem::path& path, Cx& cx);
    void repair_test(const std::filesystem::path& path, Cx& cx);
    // Writes the test's clean start flipped.
    void flip_clean(const std::filesystem::path& path, Cx& cx);
    void open_password_prompt(std::string name, gui::Window& window, Cx& cx);
    void save_password(Cx& cx);
    void close_password_prompt(Cx& cx);

    // The suites' actions.
    void run_suite(const std::string& id, std::vector<Case> only, Cx& cx);
    void fix_with_agent(const std::string& id, const std::optional<Case>& only, Cx& cx);
    void open_case_file(const selection::CaseItem& item, Cx& cx);

    // The forms.
    void open_new_test_form(gui::Window& window, Cx& cx);
    void set_new_test_kind(NewTestKind kind, Cx& cx);
    void create_test(Cx& cx);
    void open_command_form(gui::Window& window, Cx& cx);
    void add_extra_command(Cx& cx);
    void remove_extra_command(const std::string& id, Cx& cx);
    std::vector<std::string> extra_commands(const runtime::App& app) const;
    // Where the new test's form is kept as it is typed, until the test is made.
    std::optional<store::TypedKeep> new_test_keep(const runtime::App& app) const;

    const LoadedTests& loaded() const { return m_loaded; }
    const std::vector<TestRow>& rows() const { return m_rows; }
    const Selection& selection() const { return m_selection; }
    const std::optional<PanelNotice>& notice() const { return m_notice; }
    const std::optional<CommandForm>& command_form() const { return m_command_form; }
    const std::optional<Proposal>& proposal() const { return m_proposal; }
    const std::optional<SecretPrompt>& secret_prompt() const { return m_secret_prompt; }
    const runtime::Entity<WorkspaceTestRuns>& test_runs() const { return m_test_runs; }
    bool loading() const { return m_loading; }
    // Why the last load is missing a part, in the drive's words; none once a
    // load read everything.
    const std::optional<std::string>& load_error() const { return m_load_error; }
    bool ticking() const { return m_ticking; }
    bool only_failed() const { return m_only_failed; }
    std::int64_t project_id() const { return m_project_id; }
    const std::filesystem::path& project_folder() const { return m_project_folder; }

    // The room's and the suite views' drawing, beside the panel's.
    gui::Element render_room(const std::filesystem::path& path, gui::Window& window, Cx& cx);
    gui::Element render_suite(const std::string& id, gui::Window& window, Cx& cx);
    gui::Element render_case(const selection::CaseItem& item, gui::Window& window, Cx& cx);
    gui::Element render_new_test_form(gui::Window& window, Cx& cx);
    gui::Element render_command_form(gui::Window& window, Cx& cx);
    gui::Element render_step_row(std::size_t index, const Step& step, const StepResult* result,
                                 const std::filesystem::path* run_folder, bool focus, const StepRowContext& context,
                                 gui::Window& window, Cx& cx);
    // The open row's picture: the tabs of its views and the chosen one; none without a screenshot.
    std::optional<gui::Element> look_pictures(const StepResult& result, const std::filesystem::path& run_folder,
                                              float max_width, float max_height, std::optional<float> aspect,
                                              gui::Window& window, Cx& cx);
    LookView look_view() const { return m_look_view; }
    std::optional<std::size_t> selected_step() const { return m_chosen_step; }

    void emit(workspace::TestsEvent event, Cx& cx);

private:
    TestsPanel() = default;
    void queue_runs(std::vector<RunJob> jobs, Cx& cx);
    void prefill_start(Cx& cx);
    const ListedTest* find_test(const std::filesystem::path& path) const;
    const Suite* find_suite(const std::string& id) const;
    void extra_command_added(const std::string& command, const base::Result<void>& saved, Cx& cx);

    runtime::WeakEntity<TestsPanel> m_self;
    std::int64_t m_project_id = 0;
    std::filesystem::path m_project_folder;
    LoadedTests m_loaded;
    std::vector<TestRow> m_rows;
    std::vector<runtime::Subscription> m_subscriptions;
    std::optional<Proposal> m_proposal;
    std::optional<NewTestInputs> m_new_test;
    std::optional<SecretPrompt> m_secret_prompt;
    std::optional<CommandForm> m_command_form;
    Selection m_selection;
    std::set<std::string> m_open;
    std::optional<PanelNotice> m_notice;
    runtime::Task<void> m_tick;
    bool m_ticking = false;
    std::optional<runtime::Task<void>> m_load;
    runtime::Task<void> m_prefill;
    gui::TextInput m_search{{.placeholder = "Find a test…"}};
    gui::UniformListState m_list_scroll;
    // The suite output follows the end of a run's output, live and then its
    // result, until the user scrolls up from it, and again once they scroll
    // back down; another selection starts at its top.
    OutputList m_output;
    std::optional<runtime::Instant> m_output_run;
    gui::FocusHandle m_list_focus;
    runtime::Entity<WorkspaceTestRuns> m_test_runs;
    std::optional<std::size_t> m_chosen_step;
    std::size_t m_selected_run = 0;
    std::uint64_t m_runs_seen = 0;
    bool m_loading = true;
    std::optional<std::string> m_load_error;
    bool m_detail_in_front = false;
    bool m_only_failed = false;
    bool m_repairing = false;
    LookView m_look_view = LookView::Now;
    // Pictures of the open step row, decoded in the background; dropped at each load.
    std::map<std::filesystem::path, QImage> m_pictures;
    runtime::Task<void> m_decode;
    // Kept passwords saved since the last run: their steps' errors are moot.
    std::set<std::string> m_saved_passwords;
    // The project's watch, with the tests' folder asked for (it is under
    // ".quillmarch", which the project often ignores); the ask is taken back
    // with the panel.
    struct TestsFolderInterest;
    runtime::Entity<files::ProjectWatcher> m_watcher;
    std::shared_ptr<TestsFolderInterest> m_interest;
    std::filesystem::path m_watched_tests;
};

// A click handler that runs `fn(panel, window, cx)` inside an update of the
// panel; a released panel ignores the click.
template <class F>
gui::ClickHandler on_panel(runtime::WeakEntity<TestsPanel> weak, F fn) {
    return [weak, fn](const gui::ClickEvent&, gui::Window& window, runtime::App& app) {
        weak.update_if_live(app, [&](TestsPanel& p, TestsPanel::Cx& cx) { fn(p, window, cx); });
    };
}

}  // namespace uitest
