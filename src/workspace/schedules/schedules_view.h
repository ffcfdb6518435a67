#pragma once

// The Schedules dialog of a workspace: its schedules with their timing in
// words and their last or next run, each switched on or off, started at
// once, changed or deleted; and the editor of a new or changed schedule.
// The list is the store's, read again every 2 seconds while the dialog is
// open; running a schedule is the engine's work.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "gui/element.h"
#include "gui/input.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "store/schedules.h"

namespace workspace {
class Workspace;
}

namespace workspace::schedules {

// The editor's timing choices, in the order the form offers them.
inline constexpr std::array<std::string_view, 11> timing_chips = {
    "15 min",       "30 min",     "Hourly",   "Daily",       "Weekdays",     "Weekly",
    "Files change", "New commit", "PR opens", "Checks fail", "After another"};
// Under the row of a run asked for while another program holds the database.
inline constexpr std::string_view run_waits_for_the_lock =
    "The database is held by another program: the schedule runs once it is free.";
inline constexpr std::array<std::string_view, 7> weekday_chips = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

struct Preset {
    std::string_view name;
    std::string_view prompt;
};
extern const std::array<Preset, 4> presets;

inline constexpr std::string_view time_message = "Write the time as HH:MM, e.g. 09:00.";
inline constexpr std::string_view follows_message = "Pick the schedule this one follows.";

// "HH:MM", each side a whole number to 255; whether it is a time of day is
// the store's check.
[[nodiscard]] base::Result<std::pair<std::uint8_t, std::uint8_t>> parse_time(std::string_view text);

// "Every day at 09:05", "When “Build” fails"; a followed schedule not in
// the list is "a deleted schedule".
std::string timing_words(const store::When& when, const std::vector<store::Schedule>& listed);
// "Runs the UI tests", or "Agent: " and the prompt cut to 70 characters.
std::string job_words(const store::Job& job);
// "Last run 5 minutes ago: Done.", "Next run in 2 h" or "Waits for its event".
std::string status_line(const store::Schedule& schedule, const runtime::Clock& clock);

struct ScheduleEditor {
    std::optional<std::int64_t> follows;
    // The schedule being changed and whether it was on when the editor opened.
    std::optional<std::pair<std::int64_t, bool>> editing;
    std::optional<std::string> error;
    gui::TextInput name_input;
    gui::TextInput prompt_input;
    gui::TextInput time_input;
    gui::TextInput pattern_input;
    bool runs_tests = false;
    bool on_failure = false;
    std::uint8_t choice = 3;
    std::uint8_t weekday = 1;
    // A save on its way to the store: another waits for its answer.
    bool saving = false;
    // Where every field is kept as it changes, until the schedule is saved
    // or the editor cancelled: one key for a new schedule of the
    // workspace, one per schedule changed.
    std::string keep_key;

    ScheduleEditor();
};

class SchedulesView {
public:
    using Cx = runtime::Context<SchedulesView>;

    // The dialog over the window; a template (name, prompt) opens the editor
    // on a new schedule holding them.
    static runtime::Entity<SchedulesView> open(runtime::WeakEntity<Workspace> workspace, std::int64_t project_id,
                                               std::optional<std::pair<std::string, std::string>> template_texts,
                                               gui::Window& window, runtime::App& app);

    std::optional<ScheduleEditor> editor;
    std::vector<store::Schedule> schedules;
    // A switch or delete the store refused, told under the schedule's row
    // until the next change there or elsewhere in the list is taken.
    struct RowRefusal {
        std::int64_t schedule = 0;
        std::string message;
    };
    std::optional<RowRefusal> row_refusal;
    runtime::Task<void> refresh_task;
    runtime::WeakEntity<Workspace> workspace;
    std::int64_t project_id = 0;
    std::uint64_t dialog = 0;
    std::uint64_t window_id = 0;

    void reload(Cx& cx);
    // True when the list differs from what was shown.
    bool refresh(Cx& cx);

    void set_enabled(const store::Schedule& row, bool on, Cx& cx);
    void run_now(const store::Schedule& row, Cx& cx);
    void edit(const store::Schedule& row, Cx& cx) { open_editor(row, cx); }
    void delete_schedule(const store::Schedule& row, Cx& cx);
    void open_last_chat(const store::Schedule& row, gui::Window& window, Cx& cx);
    void new_schedule(Cx& cx) { open_editor(std::nullopt, cx); }

    void open_editor(const std::optional<store::Schedule>& row, Cx& cx);
    // Keeps every field of the open editor, as a quit would find it.
    void keep_editor(Cx& cx) const;
    void cancel_editor(Cx& cx);
    void save(Cx& cx);
    // The store's answer to the save whose form keeps its words under `keep_key`.
    void saved(const std::string& keep_key, const base::Result<store::Schedule>& saved, Cx& cx);
    void apply_preset(std::size_t index, Cx& cx);

    gui::Element render(gui::Window& window, Cx& cx);
    gui::Element render_row(std::size_t index, gui::Window& window, Cx& cx);
    gui::Element render_editor(gui::Window& window, Cx& cx);
};

// The opener of the dialog on a new schedule that other views offer (a
// recorded workflow's "Schedule").
void install_schedule_opener(runtime::App& app);

}  // namespace workspace::schedules
