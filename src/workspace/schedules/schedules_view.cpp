/*
 * Draws the dialog that lists a workspace's schedules and holds the form to make or change one.
 * The rows are a copy of the store's, read at opening, every two seconds after that and again when
 * a row's write comes back. Writes run on the store's writer lane and report through a weak
 * handle, so a view that is gone hears nothing. The form exists while `editor` is set; its fields
 * are kept under `keep_key` as they change and forgotten on cancel or a successful save. The
 * number in `choice` ties the chips, `choice_of` and `save` together.
 */
#include "workspace/schedules/schedules_view.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "base/shown_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "kit/button.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "kit/toggles.h"
#include "store/kept_typing.h"
#include "store/sqlite.h"
#include "store/writer_lane.h"
#include "ui/empty_state.h"
#include "ui/time_labels.h"
#include "workspace/app_state.h"
#include "workspace/operations/dialogs.h"
#include "workspace/root/workspace.h"
#include "workspace/schedules/automation.h"
#include "workspace/screen/input_updates.h"
#include "workspace/screen/workflow_to_chat.h"

namespace workspace::schedules {

// The form's buttons pass an index into this table, so its order is the order of the buttons. The
// last two prompts speak of something named or said below: they count on the event's text going
// along with the prompt, and fit event timings better than clock times.
const std::array<Preset, 4> presets = {{
    {"Morning summary",
     "Summarize, in one screen, what changed in this workspace since yesterday: the commits in each Git folder (git "
     "log --since=yesterday), open pull requests, and how the UI tests last went (test_list). End with what looks "
     "most important to do next."},
    {"Nightly check",
     "Check this workspace's health: build it and run its tests the way the project usually does, run the UI tests "
     "with test_list and test_run, and list anything that fails with the file and a likely cause. Do not change any "
     "files."},
    {"Review a pull request",
     "Review the pull request named below: read its changes, and list likely bugs, risky parts and missing tests, "
     "each with the file and line. Do not change any files."},
    {"Fix failing tests",
     "Some UI tests failed, as said below. Run them with test_run, find why each fails, fix the app (not the tests), "
     "and run them again until they pass."},
}};

namespace {

// Monday first, at index 0, while a stored weekday counts from 1.
constexpr std::array<std::string_view, 7> weekday_names = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                           "Friday", "Saturday", "Sunday"};
// Counted in characters, not bytes, so that a cut never falls inside a UTF-8 sequence.
constexpr std::size_t prompt_shown_chars = 70;

// The clamp keeps a number outside 1 to 7 from indexing past the table: 0 reads as Monday, 9 as
// Sunday.
std::string_view weekday_name(std::uint8_t weekday) { return weekday_names[std::clamp<int>(weekday, 1, 7) - 1]; }

// Digits only, with blanks around them allowed: "07" gives 7, while "+7", "7a" and "" give
// nothing. The bound of 255 is what the return type holds, not the range of an hour or a minute.
std::optional<std::uint8_t> small_number(std::string_view text) {
    text = base::trim_unicode_space(text);
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    unsigned value = 0;
    // An overlong run of digits passes the test above and is caught here as an overflow error.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > 255) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

const store::StoreHandle& view_store(const runtime::App& app) { return AppState::global(app).store(); }

// A failed read and a workspace without schedules look alike to the callers: both give an empty
// list.
std::vector<store::Schedule> read_list(const runtime::App& app, std::int64_t project_id) {
    auto read = store::schedules_of_project(view_store(app), project_id);
    return read ? std::move(*read) : std::vector<store::Schedule>{};
}

// The chip that stands for a stored timing; `save` turns the same numbers back into a timing, so
// the two must change together. Intervals fall into three chips: 10 minutes gives 0, 20 gives 1,
// 45 gives 2, and `save` writes those chips as 15, 30 and 60.
std::uint8_t choice_of(const store::When& when) {
    return std::visit(
        [](const auto& w) -> std::uint8_t {
            using W = std::decay_t<decltype(w)>;
            if constexpr (std::is_same_v<W, store::EveryMinutes>) return w.minutes <= 15 ? 0 : w.minutes <= 30 ? 1 : 2;
            if constexpr (std::is_same_v<W, store::Daily>) return 3;
            if constexpr (std::is_same_v<W, store::Weekdays>) return 4;
            if constexpr (std::is_same_v<W, store::Weekly>) return 5;
            if constexpr (std::is_same_v<W, store::FilesChange>) return 6;
            if constexpr (std::is_same_v<W, store::OnCommit>) return 7;
            if constexpr (std::is_same_v<W, store::OnPullRequest>) return 8;
            if constexpr (std::is_same_v<W, store::OnChecksFail>) return 9;
            // What remains is `AfterSchedule`. A timing type added to the variant later would land
            // here too, without a compile error.
            return 10;
        },
        when);
}

// A view's button: its handler reaches the view again while it exists.
template <class F>
gui::ClickHandler on_view(runtime::WeakEntity<SchedulesView> weak, F fn) {
    // The weak handle keeps a drawn button from holding the view alive. `fn` outlives the render
    // that made it, so whatever it captures has to be held by value.
    return
        [weak = std::move(weak), fn = std::move(fn)](const gui::ClickEvent&, gui::Window& window, runtime::App& app) {
            (void)weak.update(app, [&](SchedulesView& v, SchedulesView::Cx& cx) { fn(v, window, cx); });
        };
}

// The builder calls change `button` in place, which is why `primary()` can still be added after
// the chain. The primary style is the one mark of the selected chip.
gui::Element chip(gui::Window& window, std::string id, std::string_view label, bool selected, gui::ClickHandler click) {
    kit::Button button = kit::button(window, std::move(id));
    button.label(std::string(label)).small().on_click(std::move(click));
    if (selected) button.primary();
    return button;
}

gui::Element small_label(std::string_view text, QColor muted) {
    return gui::div().text_xs().text_color(muted).child(std::string(text));
}

}  // namespace

// Splits at the first colon and reads both sides as small numbers: "9:05" and " 9 : 5 " give {9,
// 5}, while "9", "9:" and "09:00:30" are refused, the last because "00:30" is not all digits.
// Whether the hour and minute exist on a clock is not tested here: "24:99" gives {24, 99}, and
// `save` hands that to the store.
base::Result<std::pair<std::uint8_t, std::uint8_t>> parse_time(std::string_view text) {
    text = base::trim_unicode_space(text);
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return base::fail(std::string(time_message));
    auto hour = small_number(text.substr(0, colon));
    auto minute = small_number(text.substr(colon + 1));
    if (!hour || !minute) return base::fail(std::string(time_message));
    return std::pair{*hour, *minute};
}

// Words for a row's timing. `listed` matters for `AfterSchedule` alone, which stores an id and
// needs the followed schedule's name. An interval of 60 reads "Every hour", one of 15 "Every 15
// minutes"; a clock time is padded, so {9, 5} reads "09:05".
std::string timing_words(const store::When& when, const std::vector<store::Schedule>& listed) {
    return std::visit(
        [&](const auto& w) -> std::string {
            using W = std::decay_t<decltype(w)>;
            if constexpr (std::is_same_v<W, store::EveryMinutes>)
                return w.minutes == 60 ? std::string("Every hour") : fmt::format("Every {} minutes", w.minutes);
            if constexpr (std::is_same_v<W, store::Daily>)
                return fmt::format("Every day at {:02}:{:02}", w.hour, w.minute);
            if constexpr (std::is_same_v<W, store::Weekdays>)
                return fmt::format("Weekdays at {:02}:{:02}", w.hour, w.minute);
            if constexpr (std::is_same_v<W, store::Weekly>)
                return fmt::format("Every {} at {:02}:{:02}", weekday_name(w.weekday), w.hour, w.minute);
            if constexpr (std::is_same_v<W, store::FilesChange>)
                return w.pattern ? fmt::format("When files in \u201c{}\u201d change", *w.pattern)
                                 : std::string("When files change");
            if constexpr (std::is_same_v<W, store::OnCommit>) return "After each new commit";
            if constexpr (std::is_same_v<W, store::OnPullRequest>) return "When a pull request opens";
            if constexpr (std::is_same_v<W, store::OnChecksFail>) return "When checks fail";
            if constexpr (std::is_same_v<W, store::AfterSchedule>) {
                // Only the given rows are searched, and an id that is not among them reads as
                // deleted.
                auto followed = std::ranges::find(listed, w.schedule, &store::Schedule::id);
                const std::string name = followed == listed.end() ? "a deleted schedule" : followed->name;
                return w.on_failure ? fmt::format("When \u201c{}\u201d fails", name)
                                    : fmt::format("After \u201c{}\u201d runs", name);
            }
        },
        when);
}

// Any job that is not an agent's is taken as the UI tests. A prompt of 70 characters is shown
// whole; one of 71 is cut to its first 70, with an ellipsis.
std::string job_words(const store::Job& job) {
    const auto* agent = std::get_if<store::AgentJob>(&job);
    if (!agent) return "Runs the UI tests";
    // What the agent is told is read here: nothing in it draws otherwise.
    if (base::utf8_char_count(agent->prompt) <= prompt_shown_chars)
        return "Agent: " + base::with_hidden_shown(agent->prompt, false);
    // Cut first, then written out: the limit counts the prompt's own characters, and the marks
    // that stand for hidden ones can make the shown text longer.
    return fmt::format("Agent: {}\u2026",
                       base::with_hidden_shown(base::first_chars(agent->prompt, prompt_shown_chars), false));
}

// A stored result wins over the next start, for timed and event schedules alike. Both the time and
// the result of the last run have to be there; with one of them missing, the line falls through to
// what comes next.
std::string status_line(const store::Schedule& schedule, const runtime::Clock& clock) {
    if (schedule.last_run && schedule.last_result)
        return fmt::format("Last run {}: {}", ui::relative_time_label(clock, *schedule.last_run / 1000),
                           *schedule.last_result);
    if (store::is_event_timing(schedule.timing)) return "Waits for its event";
    // Milliseconds since the epoch, the unit of `next_run`; `last_run` is divided by 1000 above
    // because the label takes seconds.
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.system_now().time_since_epoch()).count();
    const std::int64_t d = schedule.next_run - now;
    // Whole minutes, rounded down and never negative, so that an overdue start does not count
    // backwards.
    const std::int64_t m = std::max<std::int64_t>(d / 60'000, 0);
    // Less than a full minute left, or already past, reads "now", so the minutes below start at 1.
    // With 5,400,000 ms left, `m` is 90 and the line says "1 h"; with 172,800,000 ms, `m` is 2880
    // and it says "2 days". The tests must stay in rising order, as each relies on the one before
    // it.
    if (d <= 59'999) return "Next run now";
    if (d < 3'600'000) return fmt::format("Next run in {} min", m);
    if (d < 86'400'000) return fmt::format("Next run in {} h", m / 60);
    return fmt::format("Next run in {} days", m / 1440);
}

// The pattern given to all four inputs matches the two keys `open_editor` builds: `schedules.new.`
// with the project's id and `schedules.edit.` with the schedule's id. A change to one of them has
// to be made in the other.
ScheduleEditor::ScheduleEditor()
    : name_input(gui::TextInputOptions{.placeholder = "Name, e.g. Morning summary",
                                       .keeping = gui::kept_under("schedules.{new,edit}.{id}")}),
      prompt_input(gui::TextInputOptions{.mode = gui::InputMode::MultiLine,
                                         .placeholder = "What the agent should do each time",
                                         .rows = {4, 4},
                                         .enter = gui::EnterKey::NewLine,
                                         .keeping = gui::kept_under("schedules.{new,edit}.{id}")}),
      time_input(
          gui::TextInputOptions{.placeholder = "09:00", .keeping = gui::kept_under("schedules.{new,edit}.{id}")}),
      pattern_input(gui::TextInputOptions{.placeholder = "Only paths containing\u2026 (optional), e.g. src/",
                                          .keeping = gui::kept_under("schedules.{new,edit}.{id}")}) {}

// Makes the view with its first list, fills the form from a template if one was given, and only
// then opens the dialog, so the first drawing already shows the form.
runtime::Entity<SchedulesView> SchedulesView::open(runtime::WeakEntity<Workspace> workspace, std::int64_t project_id,
                                                   std::optional<std::pair<std::string, std::string>> template_texts,
                                                   gui::Window& window, runtime::App& app) {
    auto view = app.new_entity<SchedulesView>([&](Cx& cx) {
        SchedulesView v;
        v.schedules = read_list(app, project_id);
        v.workspace = std::move(workspace);
        v.project_id = project_id;
        v.window_id = window.id();
        // The view owns this task, so the task reaches it through a weak handle; a strong one
        // would be a cycle that keeps both alive. Polling is how runs started by the engine reach
        // the rows.
        v.refresh_task = cx.spawn([](runtime::WeakEntity<SchedulesView> self, runtime::App& a) -> runtime::Task<void> {
            for (;;) {
                co_await a.timer(std::chrono::seconds(2));
                // The update fails once the view is gone, which ends the loop. A redraw is asked
                // for only when the rows differ.
                if (!self.update(a, [](SchedulesView& s, Cx& scx) {
                        if (s.refresh(scx)) scx.notify();
                    }))
                    co_return;
            }
        });
        return v;
    });
    view.update(app, [&](SchedulesView& v, Cx& cx) {
        if (!template_texts) return;
        // Has to come before the fills, which write into the editor it makes.
        v.new_schedule(cx);
        // What the user typed into the form before stays over the template's.
        input_updates::fill(v.editor->name_input, template_texts->first);
        input_updates::fill(v.editor->prompt_input, template_texts->second);
    });
    // The builder captures a strong handle, so the view lives at least as long as the dialog holds
    // the builder.
    const std::uint64_t dialog = open_view_dialog(window, ViewDialog::Schedules,
                                                  [view](gui::Window&, runtime::App&) { return gui::view(view); });
    // The id is known only once the dialog is open; `open_last_chat` needs it to close the dialog.
    view.update(app, [&](SchedulesView& v) { v.dialog = dialog; });
    return view;
}

// Redraws even when the rows are the same, unlike `refresh`: after a refused write nothing changed
// in the store, yet the switch has to be drawn in its stored state and the words under the row
// have to appear.
void SchedulesView::reload(Cx& cx) {
    schedules = read_list(cx.app(), project_id);
    cx.notify();
}

// Compares the whole lists and tells whether they differ; asking for the redraw is left to the
// caller. An unchanged list keeps the present copy.
bool SchedulesView::refresh(Cx& cx) {
    std::vector<store::Schedule> fresh = read_list(cx.app(), project_id);
    if (fresh == schedules) return false;
    schedules = std::move(fresh);
    return true;
}

namespace {

// The store's own words ("database is locked") are no sentence alone.
std::string refusal_sentence(std::string_view what, const base::Error& error) {
    // With "Could not delete the schedule" and a cause of "database is locked" this gives "Could
    // not delete the schedule: database is locked." The full stop is added only where the cause
    // has none.
    std::string why = error.with_causes();
    if (!why.ends_with('.')) why += '.';
    return fmt::format("{}: {}", what, why);
}

// The view holds one refusal at a time: a later one replaces it, whichever row it belongs to, and
// a write that succeeds on any row clears it. The value inside `written` is not looked at, so
// results of different types can be passed. The callers reload afterwards, which draws the change.
template <class T>
void note_row_write(SchedulesView& view, std::int64_t schedule, std::string_view what, const base::Result<T>& written) {
    if (written)
        view.row_refusal.reset();
    else
        view.row_refusal = SchedulesView::RowRefusal{schedule, refusal_sentence(what, written.error())};
}

}  // namespace

// The store's update takes the whole schedule, so the name, job and timing go back as the row was
// drawn, with `on` as the one new value.
void SchedulesView::set_enabled(const store::Schedule& row, bool on, Cx& cx) {
    // On the store's writer lane, so that a locked database holds no window.
    // The switch goes back to the stored state with the reload; the words
    // under the row say why.
    auto job = store::write_later(cx.app(), view_store(cx.app()), [row, on](const store::StoreHandle& store) {
        return store::update_schedule(store, row.id, row.name, row.job, row.timing, on);
    });
    // Detached, so the wait does not depend on the view: if the dialog closes meanwhile, only the
    // report to the row is dropped. `on` is captured for the wording of a refusal.
    cx.spawn([job = std::move(job), id = row.id, on](runtime::WeakEntity<SchedulesView> self,
                                                     runtime::App& app) mutable -> runtime::Task<void> {
          const base::Result<store::Schedule> written = co_await std::move(job);
          (void)self.update(app, [&](SchedulesView& view, Cx& vcx) {
              note_row_write(view, id, on ? "Could not switch the schedule on" : "Could not switch the schedule off",
                             written);
              view.reload(vcx);
          });
      }).detach();
}

// Hands the start to the engine, which owns the run, so a run goes on after this dialog is closed.
// The row learns here only whether the store marked the run started, not how it ended; the outcome
// arrives later through the polled list.
void SchedulesView::run_now(const store::Schedule& row, Cx& cx) {
    // The store's answer comes back from the writer lane to the row.
    RunStarted told = [self = cx.weak_entity(), id = row.id](const base::Result<void>& started, runtime::App& app) {
        (void)self.update(app, [&](SchedulesView& view, Cx& vcx) {
            // A locked store is not a failed start here: `run_schedule` tries again by itself
            // until the run starts, so the row says that it waits.
            if (!started && started.error().is(store::StoreErrorKind::Busy))
                view.row_refusal = RowRefusal{id, std::string(run_waits_for_the_lock)};
            else
                note_row_write(view, id, "Could not run the schedule", started);
            view.reload(vcx);
        });
    };
    // `global` makes the engine if there is none yet, so the button does not depend on an earlier
    // start.
    Automation::global(cx.app()).update(
        cx.app(), [&](Automation& a, Automation::Cx& acx) { a.run_now(row, std::move(told), acx); });
}

// Deletes without asking first. The row stays in the list until the store has answered and the
// reload leaves it out; after a refusal it stays, with the reason under it.
void SchedulesView::delete_schedule(const store::Schedule& row, Cx& cx) {
    auto job = store::write_later(cx.app(), view_store(cx.app()), [id = row.id](const store::StoreHandle& store) {
        return store::delete_schedule(store, id);
    });
    cx.spawn([job = std::move(job), id = row.id](runtime::WeakEntity<SchedulesView> self,
                                                 runtime::App& app) mutable -> runtime::Task<void> {
          const base::Result<void> written = co_await std::move(job);
          (void)self.update(app, [&](SchedulesView& view, Cx& vcx) {
              note_row_write(view, id, "Could not delete the schedule", written);
              view.reload(vcx);
          });
      }).detach();
}

// The dialog is closed first so that it does not lie over the chat. If the workspace is gone by
// then, the dialog still closes and no chat opens.
void SchedulesView::open_last_chat(const store::Schedule& row, gui::Window& window, Cx& cx) {
    if (!row.last_session) return;
    window.close_dialog(dialog);
    (void)workspace.update(cx.app(), [&](Workspace& w, runtime::Context<Workspace>& wcx) {
        w.open_chat_of_workspace(row.project_id, *row.last_session, window, wcx);
    });
}

namespace {

// Every field of the form as it is kept: the texts, and the choices as
// numbers, so that a quit loses no part of a schedule being written.
store::TypedFields editor_fields(const ScheduleEditor& e) {
    // The names are the contract with `keep_typing`, which looks each of them up again; a field
    // renamed on one side alone would no longer come back. Flags are kept as "1" and "0".
    store::TypedFields fields{{"name", e.name_input.text()},          {"prompt", e.prompt_input.text()},
                              {"time", e.time_input.text()},          {"pattern", e.pattern_input.text()},
                              {"tests", e.runs_tests ? "1" : "0"},    {"when", std::to_string(e.choice)},
                              {"weekday", std::to_string(e.weekday)}, {"on_failure", e.on_failure ? "1" : "0"}};
    // Left out while nothing is picked, so a missing entry means that no schedule was chosen to
    // follow.
    if (e.follows) fields.emplace("follows", std::to_string(*e.follows));
    return fields;
}

// The whole text has to be a number: "12" gives 12, while "", "12x" and " 3" give nothing, and the
// caller then leaves the field as it is. A minus sign is accepted, so callers that need a range
// test it themselves.
std::optional<std::int64_t> kept_number(const store::TypedFields& kept, std::string_view name) {
    auto found = kept.find(name);
    if (found == kept.end()) return std::nullopt;
    std::int64_t value = 0;
    const std::string& text = found->second;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// What was last typed and picked comes back over what the editor was filled
// with, and every change of a field is kept from now on.
void keep_typing(ScheduleEditor& e, std::string key, const store::StoreHandle& store,
                 runtime::WeakEntity<SchedulesView> view) {
    // Fields are restored one by one: a name missing from the kept set leaves what the editor
    // already holds, be it a default or the stored row's value.
    const store::TypedFields kept = store::kept_typed(store, key);
    const auto text = [&](std::string_view name, gui::TextInput& input) {
        if (auto found = kept.find(name); found != kept.end()) input_updates::set_text(input, found->second);
    };
    text("name", e.name_input);
    text("prompt", e.prompt_input);
    text("time", e.time_input);
    text("pattern", e.pattern_input);
    // Any kept number but 1 means the agent; with no number kept, the row's own job stands.
    if (auto tests = kept_number(kept, "tests")) e.runs_tests = *tests == 1;
    // A number past the last chip would light no chip, and `save` would take it for
    // `AfterSchedule`, its last branch. Such a value is dropped, and the earlier choice stays.
    if (auto when = kept_number(kept, "when"); when && *when >= 0 && std::size_t(*when) < timing_chips.size())
        e.choice = std::uint8_t(*when);
    // Weekdays count from 1 for Monday to 7 for Sunday; a kept 0 or 8 is ignored.
    if (auto day = kept_number(kept, "weekday"); day && *day >= 1 && *day <= 7) e.weekday = std::uint8_t(*day);
    if (auto failure = kept_number(kept, "on_failure")) e.on_failure = *failure == 1;
    if (auto follows = kept_number(kept, "follows")) e.follows = *follows;
    // One handler serves all four inputs, since `keep_editor` writes the whole form whichever
    // field changed. Events other than a change of text are passed over.
    const auto keep = [view](gui::TextInputEvent event, const std::string&, gui::Window&, runtime::App& app) {
        if (event != gui::TextInputEvent::Changed) return;
        (void)view.update(app, [](SchedulesView& v, SchedulesView::Cx& cx) { v.keep_editor(cx); });
    };
    for (gui::TextInput* input : {&e.name_input, &e.prompt_input, &e.time_input, &e.pattern_input})
        input->on_event(keep);
    // Set last, after the fields are restored: `keep_editor` writes nothing while the key is
    // empty, so a half-filled form can't replace what was kept.
    e.keep_key = std::move(key);
}

}  // namespace

// Fills the form in three layers, each over the one before: the defaults, the stored row if one is
// edited, then what was typed earlier under the same key. Moving `keep_typing` up would let the
// stored values hide an unfinished edit.
void SchedulesView::open_editor(const std::optional<store::Schedule>& row, Cx& cx) {
    // Replaces a form that is already open. What was typed there stays kept under its own key and
    // comes back when that form is opened again.
    editor.emplace();
    ScheduleEditor& e = *editor;
    // A default for rows without a clock time too, so that switching one from "after each commit"
    // to a daily run starts with a valid time.
    input_updates::set_text(e.time_input, "09:00");
    if (row) {
        input_updates::set_text(e.name_input, row->name);
        if (const auto* agent = std::get_if<store::AgentJob>(&row->job))
            input_updates::set_text(e.prompt_input, agent->prompt);
        e.runs_tests = std::holds_alternative<store::TestsJob>(row->job);
        e.choice = choice_of(row->timing);
        // Only the fields this timing has are filled; the others keep their defaults, ready in
        // case another chip is picked.
        std::visit(
            [&](const auto& w) {
                using W = std::decay_t<decltype(w)>;
                if constexpr (std::is_same_v<W, store::Daily> || std::is_same_v<W, store::Weekdays> ||
                              std::is_same_v<W, store::Weekly>)
                    input_updates::set_text(e.time_input, fmt::format("{:02}:{:02}", w.hour, w.minute));
                if constexpr (std::is_same_v<W, store::Weekly>) e.weekday = w.weekday;
                if constexpr (std::is_same_v<W, store::FilesChange>)
                    if (w.pattern) input_updates::set_text(e.pattern_input, *w.pattern);
                if constexpr (std::is_same_v<W, store::AfterSchedule>) {
                    e.follows = w.schedule;
                    e.on_failure = w.on_failure;
                }
            },
            row->timing);
        // The enabled state travels with the id, so that `save` writes it back and an edit does
        // not switch the schedule on or off.
        e.editing = std::pair{row->id, row->enabled};
    }
    // A new schedule is kept per workspace and an edit per schedule, so the two kinds of draft
    // don't overwrite each other.
    keep_typing(e, row ? fmt::format("schedules.edit.{}", row->id) : fmt::format("schedules.new.{}", project_id),
                view_store(cx.app()), cx.weak_entity());
    cx.notify();
}

// Writes all fields at once, from the inputs' change events and from the chips. With no form open,
// or before its key is set, there is nothing to keep.
void SchedulesView::keep_editor(Cx& cx) const {
    if (editor && !editor->keep_key.empty())
        store::keep_typed(view_store(cx.app()), editor->keep_key, editor_fields(*editor));
}

// The key is read from the editor, so the forgetting has to come before the reset. A save already
// on its way is not called back: `saved` then finds no matching editor and only reloads the list.
void SchedulesView::cancel_editor(Cx& cx) {
    if (editor) store::forget_typed(view_store(cx.app()), editor->keep_key);
    editor.reset();
    cx.notify();
}

// Overwrites the name and the prompt even where the user typed something, unlike a template, which
// goes through `fill`. The timing and the other choices stay.
void SchedulesView::apply_preset(std::size_t index, Cx& cx) {
    if (!editor || index >= presets.size()) return;
    input_updates::set_text(editor->name_input, presets[index].name);
    input_updates::set_text(editor->prompt_input, presets[index].prompt);
    cx.notify();
}

// Turns the form into a job and a timing, refuses what the form itself can tell is missing, and
// leaves the rest to the store. While one write is under way a second press does nothing; without
// that, a double click on a new schedule could add it twice.
void SchedulesView::save(Cx& cx) {
    if (!editor || editor->saving) return;
    ScheduleEditor& e = *editor;
    const std::string name = e.name_input.text();
    // With the UI tests picked, the prompt is not part of the saved job, though its text stays in
    // the form.
    const store::Job job =
        e.runs_tests ? store::Job{store::TestsJob{}} : store::Job{store::AgentJob{e.prompt_input.text()}};
    // Shows the reason in the form and writes nothing; what was typed stays as it is.
    auto refuse = [&](std::string message) {
        e.error = std::move(message);
        cx.notify();
    };
    store::When when;
    // The same numbers as in `choice_of` and on the chips: 0 to 2 are intervals, 3 to 5 clock
    // times, 6 to 10 events. The time field is parsed for clock times alone, so leftover text in
    // it can't block another timing.
    if (e.choice >= 3 && e.choice <= 5) {
        auto time = parse_time(e.time_input.text());
        if (!time) return refuse(time.error().message());
        const auto [hour, minute] = *time;
        if (e.choice == 3) when = store::Daily{hour, minute};
        if (e.choice == 4) when = store::Weekdays{hour, minute};
        if (e.choice == 5) when = store::Weekly{e.weekday, hour, minute};
    } else if (e.choice <= 2) {
        when = store::EveryMinutes{e.choice == 0 ? 15u : e.choice == 1 ? 30u : 60u};
    } else if (e.choice == 6) {
        // A pattern of blanks counts as none, and the schedule then starts on a change of any
        // file. Blanks around a real pattern are cut, so " src/ " is saved as "src/".
        const std::string pattern(base::trim_unicode_space(e.pattern_input.text()));
        when = store::FilesChange{pattern.empty() ? std::nullopt : std::optional(pattern)};
    } else if (e.choice == 7) {
        when = store::OnCommit{};
    } else if (e.choice == 8) {
        when = store::OnPullRequest{};
    } else if (e.choice == 9) {
        when = store::OnChecksFail{};
    } else {
        // The last branch also catches any number above 10. It needs a picked schedule, as there
        // is no default to follow.
        if (!e.follows) return refuse(std::string(follows_message));
        when = store::AfterSchedule{*e.follows, e.on_failure};
    }
    // On the store's writer lane, so that a locked database holds no window;
    // the form keeps what was typed until the store took it.
    auto write = store::write_later(
        cx.app(), view_store(cx.app()),
        [editing = e.editing, project = project_id, name, job, when](const store::StoreHandle& store) {
            // Everything is captured by value because the form may be cancelled before the writer
            // lane gets to this job. A set `editing` decides between changing that schedule, with
            // its enabled state passed through, and adding one to the project.
            return editing ? store::update_schedule(store, editing->first, name, job, when, editing->second)
                           : store::add_schedule(store, project, name, job, when);
        });
    // Cleared in `saved` if this editor is still open; until then further presses of Save return
    // at once.
    e.saving = true;
    // The key goes along so that `saved` can tell whether the form open at that moment is the one
    // this write came from.
    cx.spawn([write = std::move(write), key = e.keep_key](runtime::WeakEntity<SchedulesView> self,
                                                          runtime::App& app) mutable -> runtime::Task<void> {
          const base::Result<store::Schedule> saved = co_await std::move(write);
          (void)self.update(app, [&](SchedulesView& view, Cx& vcx) { view.saved(key, saved, vcx); });
      }).detach();
    cx.notify();
}

void SchedulesView::saved(const std::string& keep_key, const base::Result<store::Schedule>& saved, Cx& cx) {
    // The editor cancelled meanwhile has nothing to say.
    if (!editor || editor->keep_key != keep_key) {
        // The write may have succeeded although its form was cancelled or replaced by another, so
        // the list is still read again. A form opened for something else is left untouched.
        reload(cx);
        return;
    }
    ScheduleEditor& e = *editor;
    e.saving = false;
    if (!saved) {
        // An error about the values themselves is shown in the store's own words, as it speaks of
        // what the user typed. Other errors, such as a locked database, get a leading phrase that
        // says what failed.
        const bool invalid =
            saved.error().is(store::StoreErrorKind::OutOfRange) || saved.error().is(store::StoreErrorKind::Invalid);
        e.error =
            invalid ? saved.error().with_causes() : refusal_sentence("Could not save the schedule", saved.error());
        cx.notify();
        return;
    }
    // Forgotten only after the store took the schedule: a refused save returns above, with the
    // form open and its draft still kept.
    store::forget_typed(view_store(cx.app()), keep_key);
    editor.reset();
    reload(cx);
}

// The form takes the place of the "New schedule" button, so a second form can't be started from
// here while one is open. The rows stay below it, and the empty state is left out while the form
// is shown.
gui::Element SchedulesView::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    const QColor muted = kit::color(app, "muted.foreground");
    auto column = gui::div().id("schedules").flex_col().gap(gui::rem(0.75));
    column.child(
        small_label("Schedules run while Quillmarch is open, at set times or when something happens. One "
                    "that came due while it was closed runs once when it opens.",
                    muted));
    if (!editor) {
        column.child(gui::div().flex_row().child(
            kit::button(window, "schedule-new")
                .label("New schedule")
                .icon(QStringLiteral("icons/plus.svg"))
                .primary()
                .on_click(
                    on_view(cx.weak_entity(), [](SchedulesView& v, gui::Window&, Cx& vcx) { v.new_schedule(vcx); }))));
    } else {
        column.child(render_editor(window, cx));
    }
    if (!editor && schedules.empty())
        column.child(ui::EmptyState{.icon = QStringLiteral("icons/calendar-clock.svg"),
                                    .title = "No schedules yet",
                                    .description = "Have an agent write a morning summary, review each new pull "
                                                   "request, or run the UI tests after every commit."}
                         .render(window, app));
    auto list = gui::div().id("schedules-list").flex_col().gap(gui::rem(0.5));
    for (std::size_t i = 0; i < schedules.size(); ++i) list.child(render_row(i, window, cx));
    column.child(std::move(list));
    return column;
}

// Draws one row. The element ids are built from the position in the list, so after a deletion the
// rows below take over the ids of those above them; the handlers go by the captured row instead.
gui::Element SchedulesView::render_row(std::size_t index, gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    const QColor muted = kit::color(app, "muted.foreground");
    const QColor text = kit::color(app, "foreground");
    // A copy, because the handlers below run after this render, when a reload may have replaced
    // the list. What they act on is the row the user saw, not whatever holds its index by then.
    const store::Schedule row = schedules[index];
    const std::string n = std::to_string(index);
    auto weak = cx.weak_entity();
    auto texts = gui::div().flex_1().min_w(gui::px(0)).flex_col();
    texts.child(gui::div()
                    .id("schedule-name-" + n)
                    .text_sm()
                    .font_medium()
                    .text_color(text)
                    .truncate()
                    .child(base::with_hidden_shown(row.name, false)));
    texts.child(gui::div()
                    .id("schedule-what-" + n)
                    .text_xs()
                    .text_color(muted)
                    .truncate()
                    .child(fmt::format("{} \u00b7 {}", timing_words(row.timing, schedules), job_words(row.job))));
    texts.child(gui::div().id("schedule-status-" + n).text_xs().text_color(text).child(status_line(row, app.clock())));
    // Matched by the schedule's id rather than by index, so the message stays with its row when
    // the list shifts.
    if (row_refusal && row_refusal->schedule == row.id)
        texts.child(gui::div()
                        .id("schedule-row-error-" + n)
                        .text_xs()
                        .text_color(kit::color(app, "danger.background"))
                        .child(row_refusal->message));
    auto buttons = gui::div().flex_row().items_center().gap(gui::rem(0.25));
    // The button is offered once a run has left a chat behind; `open_last_chat` tests the same
    // field again.
    if (row.last_session)
        buttons.child(kit::button(window, "schedule-chat-" + n)
                          .label("Open chat")
                          .small()
                          .ghost()
                          .on_click(on_view(weak, [row](SchedulesView& v, gui::Window& w, Cx& vcx) {
                              v.open_last_chat(row, w, vcx);
                          })));
    buttons.child(
        kit::button(window, "schedule-run-" + n)
            .label("Run now")
            .icon(QStringLiteral("icons/play.svg"))
            .small()
            .ghost()
            .on_click(on_view(weak, [row](SchedulesView& v, gui::Window&, Cx& vcx) { v.run_now(row, vcx); })));
    buttons.child(kit::button(window, "schedule-edit-" + n)
                      .label("Edit")
                      .small()
                      .ghost()
                      .on_click(on_view(weak, [row](SchedulesView& v, gui::Window&, Cx& vcx) { v.edit(row, vcx); })));
    buttons.child(
        kit::icon_button(window, "schedule-delete-" + n, QStringLiteral("icons/delete.svg"))
            .tooltip("Delete schedule")
            .small()
            .ghost()
            .on_click(on_view(weak, [row](SchedulesView& v, gui::Window&, Cx& vcx) { v.delete_schedule(row, vcx); })));
    // The switch is drawn from the stored state, not from the last click, so it settles on what
    // the reload after the write has read.
    return gui::div()
        .id("schedule-" + n)
        .flex_row()
        .items_center()
        .gap(gui::rem(0.75))
        .child(kit::switch_(window, "schedule-enabled-" + n)
                   .checked(row.enabled)
                   .on_change([weak, row](bool on, gui::Window&, runtime::App& a) {
                       (void)weak.update(a, [&](SchedulesView& v, Cx& vcx) { v.set_enabled(row, on, vcx); });
                   }))
        .child(std::move(texts))
        .child(std::move(buttons));
}

// Requires an open editor, which `render` has tested. The fields on show follow from `choice` and
// `runs_tests`; a field that is hidden keeps its text, so going back to a chip brings it back.
gui::Element SchedulesView::render_editor(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    const QColor muted = kit::color(app, "muted.foreground");
    ScheduleEditor& e = *editor;
    auto weak = cx.weak_entity();
    // Wraps a chip's change: apply it to the editor, keep the whole form, redraw. The editor is
    // tested at the click because the form may have closed since it was drawn. `weak` is captured
    // by reference only for the building of handlers; `on_view` takes its own copy.
    auto set = [&weak](auto fn) {
        return on_view(weak, [fn](SchedulesView& v, gui::Window&, Cx& vcx) {
            if (!v.editor) return;
            fn(*v.editor);
            v.keep_editor(vcx);
            vcx.notify();
        });
    };
    auto form = gui::div()
                    .id("schedule-editor")
                    .flex_col()
                    .gap(gui::rem(0.5))
                    .p(gui::rem(0.75))
                    .rounded(gui::rem(0.5))
                    .bg(kit::color(app, "muted.background"));
    // Text fields need no `set`: `keep_typing` hooked their change events up to `keep_editor`.
    form.child(small_label("Name", muted)).child(kit::text_field(window, "schedule-name", e.name_input).small());

    form.child(small_label("What", muted))
        .child(gui::div()
                   .flex_row()
                   .gap(gui::rem(0.25))
                   .child(chip(window, "what-agent", "Ask the agent", !e.runs_tests,
                               set([](ScheduleEditor& ed) { ed.runs_tests = false; })))
                   .child(chip(window, "what-tests", "Run the UI tests", e.runs_tests,
                               set([](ScheduleEditor& ed) { ed.runs_tests = true; }))));
    // The prompt and its presets matter to an agent's job alone; switching to the tests hides them
    // but does not clear the text.
    if (!e.runs_tests) {
        auto row = gui::div().flex_row().flex_wrap().items_center().gap(gui::rem(0.25));
        row.child(small_label("Prompt", muted));
        for (std::size_t i = 0; i < presets.size(); ++i)
            row.child(
                kit::button(window, fmt::format("preset-{}", i))
                    .label(std::string(presets[i].name))
                    .small()
                    .ghost()
                    .on_click(on_view(weak, [i](SchedulesView& v, gui::Window&, Cx& vcx) { v.apply_preset(i, vcx); })));
        form.child(std::move(row)).child(kit::text_area(window, "schedule-prompt", e.prompt_input).small());
    }

    form.child(small_label("When", muted));
    using ChipRow = std::pair<std::uint8_t, std::uint8_t>;
    // Two rows of chips with both ends included: 0 to 5 go by the clock, 6 to 10 by an event. The
    // loop variable is the value stored in `choice`, so reordering `timing_chips` changes what a
    // click means in `save` and `choice_of`.
    for (auto [first, last] : {ChipRow{0, 5}, ChipRow{6, 10}}) {
        auto chips = gui::div().flex_row().flex_wrap().gap(gui::rem(0.25));
        for (std::uint8_t c = first; c <= last; ++c)
            chips.child(chip(window, fmt::format("every-{}", timing_chips[c]), timing_chips[c], e.choice == c,
                             set([c](ScheduleEditor& ed) { ed.choice = c; })));
        form.child(std::move(chips));
    }
    // Shown for the weekly timing alone. Days run from 1 to 7, the labels from index 0, hence `d -
    // 1`.
    if (e.choice == 5) {
        auto days = gui::div().flex_row().flex_wrap().gap(gui::rem(0.25));
        for (std::uint8_t d = 1; d <= 7; ++d)
            days.child(chip(window, fmt::format("weekday-{}", weekday_chips[d - 1]), weekday_chips[d - 1],
                            e.weekday == d, set([d](ScheduleEditor& ed) { ed.weekday = d; })));
        form.child(std::move(days));
    }
    // The same range for which `save` parses the time, so a refused time is always one the user
    // can see.
    if (e.choice >= 3 && e.choice <= 5)
        form.child(
            gui::div()
                .flex_row()
                .items_center()
                .gap(gui::rem(0.5))
                .child(gui::div().text_sm().child("at"))
                .child(
                    gui::div().w(gui::rem(5)).child(kit::text_field(window, "schedule-time", e.time_input).small())));
    if (e.choice == 6)
        form.child(kit::text_field(window, "schedule-pattern", e.pattern_input).small())
            .child(small_label("Starts once the files have been quiet for a few seconds. Changes its own run makes do "
                               "not start it again.",
                               muted));
    // The 5 minutes follow from two constants elsewhere: the engine ticks every 30 seconds and
    // asks GitHub at one evaluation in ten, 10 × 30 s = 300 s. The text has to change with them.
    if (e.choice == 8 || e.choice == 9)
        form.child(
            small_label("Quillmarch asks GitHub every 5 minutes, with the account in Settings \u2192 GitHub.", muted));
    if (e.choice == 10) {
        // The edited schedule is left out below, so that it can't be picked to follow itself. For
        // a new one this is empty and equals no id, so all rows are offered.
        const std::optional<std::int64_t> self = e.editing ? std::optional(e.editing->first) : std::nullopt;
        auto chips = gui::div().flex_row().flex_wrap().gap(gui::rem(0.25));
        bool any = false;
        for (const store::Schedule& s : schedules) {
            if (s.id == self) continue;
            any = true;
            chips.child(chip(window, fmt::format("after-{}", s.id), s.name, e.follows == s.id,
                             set([id = s.id](ScheduleEditor& ed) { ed.follows = id; })));
        }
        // Whether to follow each run or failures alone is asked only when there is something to
        // follow; otherwise a hint stands in for both groups of chips.
        if (any)
            form.child(std::move(chips))
                .child(gui::div()
                           .flex_row()
                           .gap(gui::rem(0.25))
                           .child(chip(window, "after-any", "Each time it runs", !e.on_failure,
                                       set([](ScheduleEditor& ed) { ed.on_failure = false; })))
                           .child(chip(window, "after-failure", "Only when it fails", e.on_failure,
                                       set([](ScheduleEditor& ed) { ed.on_failure = true; }))));
        else
            form.child(small_label("Make the schedule to follow first.", muted));
    }
    // Intervals and the events from files to checks can start many runs a day, so the cost is
    // pointed out for them. Clock times run once a day at most, and following another schedule is
    // left out as well. The UI tests start no chat and get no warning.
    const bool often = e.choice <= 2 || (e.choice >= 6 && e.choice <= 9);
    if (!e.runs_tests && often)
        form.child(gui::div()
                       .id("schedule-cost")
                       .text_xs()
                       .text_color(kit::color(app, "warning.background"))
                       .child("Each run starts a new chat, and each chat costs what any chat with the agent costs. "
                              "Running this often adds up; the usage view shows how much."));
    // Holds a refusal by the form itself as well as one that came back from the store through
    // `saved`.
    if (e.error)
        form.child(
            gui::div().id("schedule-error").text_xs().text_color(kit::color(app, "danger.background")).child(*e.error));
    form.child(
        gui::div()
            .flex_row()
            .justify_end()
            .gap(gui::rem(0.5))
            .child(kit::button(window, "schedule-cancel")
                       .label("Cancel")
                       .small()
                       .on_click(on_view(weak, [](SchedulesView& v, gui::Window&, Cx& vcx) { v.cancel_editor(vcx); })))
            .child(kit::button(window, "schedule-save")
                       .label("Save")
                       .small()
                       .primary()
                       .on_click(on_view(weak, [](SchedulesView& v, gui::Window&, Cx& vcx) { v.save(vcx); }))));
    return form;
}

// Registers the opener as a global, so that code elsewhere can bring up the form with texts filled
// in without knowing this view. It has to run before that global is first looked up. The texts go
// the way of a template, so a draft already kept for the workspace stays over them, and nothing is
// stored as a schedule until the user presses Save.
void install_schedule_opener(runtime::App& app) {
    app.set_global(ScheduleOpener{.open_new_schedule = [](runtime::WeakEntity<Workspace> root,
                                                          std::int64_t workspace_id, std::string name,
                                                          std::string prompt, gui::Window& window, runtime::App& a) {
        // Brought from a page's workflow: the user reads the prompt in the
        // editor before saving it, with what it hides written out.
        (void)SchedulesView::open(
            std::move(root), workspace_id,
            std::pair{base::with_hidden_shown(name, false), base::with_hidden_shown(prompt, true)}, window, a);
    }});
}

}  // namespace workspace::schedules
