// The view of one project suite (its command, its last or running result and
// its output) and the view of one case of its last result.

#include <fmt/format.h>

#include "base/text.h"
#include "kit/button.h"
#include "kit/copy_button.h"
#include "kit/menu.h"
#include "kit/theme.h"
#include "platform/path_looks.h"
#include "platform/paths.h"
#include "remote/drive_looks.h"
#include "remote/look_handing_over.h"
#include "ui/loader.h"
#include "ui/time_labels.h"
#include "ui/tip.h"
#include "uitest_views/output_list.h"
#include "uitest_views/parts.h"
#include "uitest_views/room_state.h"
#include "uitest_views/tests_panel.h"

namespace uitest {

namespace fs = std::filesystem;

namespace {

using Cx = TestsPanel::Cx;

// For these kinds the labels speak of running files again, for the others of running single tests.
bool runs_files(SuiteKind kind) {
    return kind == SuiteKind::Vitest || kind == SuiteKind::Jest || kind == SuiteKind::Playwright;
}

gui::Element heading(std::string title, std::string subtitle, bool mono, const runtime::App& app) {
    auto sub = small_text(std::move(subtitle), 0.75f, muted(app));
    if (mono) sub.font_family(mono_font(app));
    return gui::div()
        .flex_col()
        .gap(gui::rem(0.25))
        .child(gui::div().text_size(gui::rem(1)).font_weight(600).child(gui::text(std::move(title))))
        .child(std::move(sub));
}

// Whether the path's last parts are `named`'s parts.
bool ends_with_parts(const fs::path& relative, const fs::path& named) {
    // Compares whole path parts from the back: "tests/a.ts" fits "web/tests/a.ts", but "a.ts" does
    // not fit "ba.ts". If the relative path runs out of parts first, there is no match. An empty
    // wanted path would match everything.
    auto tail = relative.end();
    auto wanted = named.end();
    while (wanted != named.begin()) {
        if (tail == relative.begin() || *--tail != *--wanted) return false;
    }
    return true;
}

}  // namespace

// Where a case's file is: as named when absolute or below the suite's
// folder; else the one file below the folder whose path ends with it (some
// tools name files from their own test folder), skipping node_modules.
std::optional<fs::path> case_file_path(const fs::path& folder, const std::string& file) {
    const fs::path named(file);
    // An absolute path is returned without a check that anything exists there.
    if (named.is_absolute()) return named;
    const fs::path joined = folder / named;
    // The direct place is tried before the walk, so a file named from the suite's folder costs one
    // look, and files elsewhere with the same ending cannot make it ambiguous.
    if (platform::path_kind(joined, platform::Links::Followed) != platform::PathKind::Nothing) return joined;
    std::optional<fs::path> found;
    // Bounds the walk in very large trees. The count covers every entry met, folders included,
    // over the whole walk and not per folder.
    constexpr std::size_t most_entries = 50000;
    std::size_t seen = 0;
    // A link to a folder is not walked into, and a folder that cannot be
    // listed is passed by.
    std::vector<fs::path> folders{folder};
    // The list is used as a stack. The order of the visits does not affect the outcome, because a
    // match is returned only after the whole tree has been seen.
    while (!folders.empty()) {
        const fs::path at = std::move(folders.back());
        folders.pop_back();
        auto entries = platform::folder_entries(at, platform::Links::Refused);
        if (!entries) continue;
        for (const platform::FolderEntry& entry : *entries) {
            // Entry 50000 is still examined and the next one ends the search. A match found by
            // then is given up as well, since the rest of the tree could hold a second one.
            if (++seen > most_entries) return std::nullopt;
            const fs::path here = at / entry.name;
            if (entry.kind == platform::PathKind::Folder) {
                // These folders are left out before anything below them is counted or compared.
                if (entry.name == "node_modules" || entry.name == ".git") continue;
                folders.push_back(here);
            }
            // Only the part below the suite's folder is compared, so the names of the folders
            // above it cannot help a match. A path that cannot be made relative becomes empty.
            if (!ends_with_parts(platform::lexically_below(folder, here).value_or(fs::path()), named)) continue;
            // Two files with the same ending leave no way to tell which one is meant, so none is
            // returned.
            if (found) return std::nullopt;
            found = here;
        }
    }
    return found;
}

// Looks the suite up afresh at each drawing and gives an empty element when the id is gone. The
// run under way, the queue and the last result are read separately, because an old result can
// exist while a new run is going on.
gui::Element TestsPanel::render_suite(const std::string& id, gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    const Suite* found = find_suite(id);
    if (!found) return gui::div();
    const Suite& suite = *found;
    const auto result_it = m_loaded.results.find(id);
    const SuiteResult* result = result_it == m_loaded.results.end() ? nullptr : &result_it->second;
    const WorkspaceTestRuns& runs = m_test_runs.read(app);
    // Points into the shared run state and stays null when nothing runs or the current job is not
    // a suite. Being live does not make it this suite's run; running_here adds the comparison of
    // ids.
    const current::SuiteRun* live = runs.current ? std::get_if<current::SuiteRun>(&*runs.current) : nullptr;
    const bool running_here = live && live->id == id;
    // The null test path limits the question to suite jobs in the queue.
    const bool waiting = is_queued(runs, nullptr, &id);
    // Wider than running_here: any job in the workspace, or an open recording, disables the
    // buttons that start work.
    const bool busy = is_busy(runs, app.try_global<TestRecordingSlot>());
    // Holds copies, not pointers, because the "Run failed" handler keeps the list until a click,
    // when m_loaded may hold a newer result.
    std::vector<Case> failed;
    if (result)
        for (const Case& c : result->cases)
            if (c.outcome == CaseOutcome::Failed) failed.push_back(c);
    // A run fails by a missing or nonzero exit code or by a failed case, unless it was stopped. So
    // exit 1 without a failed case offers "Fix with agent" but not "Run failed".
    const bool has_failure = result && !result->stopped && (!result->exit || *result->exit != 0 || !failed.empty());
    // The handlers below outlive this drawing. They hold the panel weakly, so a button does not
    // keep it alive.
    const auto weak = cx.weak_entity();
    const QColor mute = muted(app);

    auto view = gui::div()
                    .id("suite-view")
                    .flex_col()
                    .size_full()
                    .p(gui::rem(1))
                    .gap(gui::rem(0.75))
                    .child(heading(suite.label, suite.command, true, app));

    auto buttons = gui::div().id("suite-actions").flex_row().items_center().gap(gui::rem(0.25));
    // This button passes no cases to run_suite, where "Run failed" passes the failed ones. Its
    // label tells a run of this suite from one waiting in the queue; when some other job is busy
    // it still reads "Run", but disabled.
    buttons.child(
        kit::button(window, "suite-run")
            .icon("icons/play.svg")
            .label(running_here ? "Running…"
                   : waiting    ? "Waiting…"
                                : "Run")
            .primary()
            .small()
            .disabled(busy)
            .on_click(on_panel(weak, [id](TestsPanel& p, gui::Window&, Cx& pcx) { p.run_suite(id, {}, pcx); })));
    // Running a part again needs failed cases to name and a kind of suite whose tests are told
    // apart, so Other gets no such button.
    if (!failed.empty() && suite.kind != SuiteKind::Other) {
        buttons.child(kit::button(window, "suite-run-failed")
                          .label("Run failed")
                          .tooltip(ui::wrap_tip_text(runs_files(suite.kind) ? "Only the files with a test that failed"
                                                                            : "Only the tests that failed"))
                          .outline()
                          .small()
                          .disabled(busy)
                          .on_click(on_panel(weak, [id, failed](TestsPanel& p, gui::Window&, Cx& pcx) {
                              p.run_suite(id, failed, pcx);
                          })));
    }
    if (has_failure) {
        buttons.child(kit::button(window, "suite-fix")
                          .icon("icons/wrench.svg")
                          .label("Fix with agent")
                          .outline()
                          .small()
                          .disabled(busy)
                          .on_click(on_panel(weak, [id](TestsPanel& p, gui::Window&, Cx& pcx) {
                              // std::nullopt stands for the suite as a whole; render_case passes
                              // one case to the same method.
                              p.fix_with_agent(id, std::nullopt, pcx);
                          })));
    }
    // Only suites with the own flag can be removed, and the menu exists for that one entry.
    if (suite.own) {
        buttons.child(kit::dropdown_menu(
            "menu:suite-more",
            kit::icon_button(window, "suite-more", "icons/ellipsis.svg")
                .small()
                .tooltip("More")
                .build()
                .label("More about this command"),
            [weak, id](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>&) {
                // The menu is built when it opens and its click comes later still, so both
                // closures carry their own copies of the id and the weak handle.
                return std::move(menu).item(
                    {.label = "Remove this command",
                     .icon = "icons/trash.svg",
                     .on_click = [weak, id](gui::Window&, runtime::App& a) {
                         weak.update_if_live(a, [&](TestsPanel& p, Cx& pcx) { p.remove_extra_command(id, pcx); });
                     }});
            },
            window, app));
    }
    view.child(std::move(buttons));

    // A run under way hides the last result, so the status and the output below always speak of
    // the same run.
    if (running_here) {
        const runtime::Instant now = app.clock().now();
        // The comparison keeps the time at 0 or above. A negative value would turn into a huge
        // number in the cast to std::uint64_t below.
        const auto elapsed = now > live->started
                                 ? std::chrono::duration_cast<std::chrono::milliseconds>(now - live->started).count()
                                 : 0;
        view.child(gui::div()
                       .id("suite-status")
                       .flex_row()
                       .items_center()
                       .gap(gui::rem(0.5))
                       .text_size(gui::rem(0.875))
                       .text_color(mute)
                       .child(ui::Loader{.id = "suite-loader"}.render(window, app))
                       .child(gui::text("Running · " + duration_text(std::uint64_t(elapsed)))));
    } else if (result) {
        // Stopped is tested first, as in suite_mark, so a run that was broken off shows neither as
        // passed nor as failed.
        const char* outcome = result->stopped ? "none" : has_failure ? "failed" : "passed";
        std::string summary = suite_summary(*result);
        // A partial result mixes cases from more than one run, and the added words say so beside
        // the totals.
        if (result->partial) summary += " (after running a part of it again)";
        view.child(gui::div()
                       .id("suite-status")
                       .flex_col()
                       .gap(gui::rem(0.125))
                       .child(gui::div()
                                  .flex_row()
                                  .items_center()
                                  .gap(gui::rem(0.5))
                                  .text_size(gui::rem(0.875))
                                  .child(outcome_icon(outcome, app))
                                  .child(gui::text(summary)))
                       .child(small_text(fmt::format("{} · {}", duration_text(result->millis),
                                                     ui::relative_time_label(app.clock(), result->started_at / 1000)),
                                         0.75f, mute)));
    }
    // Explains the missing cases of a plain command, where the exit code alone decides. The note
    // is left out after a stopped run, which has no verdict to explain.
    if (result && result->cases.empty() && !result->stopped && suite.kind == SuiteKind::Other) {
        view.child(
            small_text("It passes when the command ends without an error: its tests are not told apart.", 0.75f, mute)
                .id("suite-note"));
    }

    // Three states are kept apart: no value means there was no run, a blank text means a run that
    // printed nothing and draws no output part, and other text is drawn. A live run takes
    // precedence over the stored output.
    std::optional<std::string> shown;
    if (running_here)
        shown = live->handle->live_output_tail(400);
    else if (result)
        shown = result->output;
    if (!shown) {
        view.child(small_text("Not run yet.", 0.875f, mute).id("suite-not-run"));
    } else if (!base::trim_unicode_space(*shown).empty()) {
        // The copy button takes its own copy of the text as drawn. During a run that is just the
        // tail read above, not the whole output.
        view.child(
            gui::div()
                .flex_row()
                .items_center()
                .justify_between()
                .child(
                    gui::div().text_size(gui::rem(0.75)).font_weight(500).text_color(mute).child(gui::text("Output")))
                .child(kit::CopyButton(window, "suite-output-copy")
                           .tooltip("Copy the output")
                           .xsmall()
                           .value([text = *shown](gui::Window&, runtime::App&) { return text; })));
        // The end of a run watched here stays in view, live and when its
        // result replaces it, until the user scrolls up from it.
        if (running_here && m_output_run != live->started) {
            m_output_run = live->started;
            m_output.follow_end();
        }
        // With a basis of 0 and leave to grow and shrink, the list takes the height that the parts
        // above it leave over, whatever the length of the output.
        view.child(m_output.render("suite-output", *shown, window, app).grow().shrink().basis(gui::fraction(0)));
    }
    return view;
}

// The selection names a case by suite, group and name, not by position, so it survives a new
// result that orders the cases differently. If the suite, its result or the case is gone, an empty
// element is drawn.
gui::Element TestsPanel::render_case(const selection::CaseItem& item, gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    const Suite* suite = find_suite(item.suite);
    const auto result = m_loaded.results.find(item.suite);
    if (!suite || result == m_loaded.results.end()) return gui::div();
    // When two cases share a group and a name, the first one is shown. open_case_file searches the
    // same way, so the button opens the file of the case on view.
    const auto c = std::ranges::find_if(result->second.cases,
                                        [&](const Case& c) { return c.group == item.group && c.name == item.name; });
    if (c == result->second.cases.end()) return gui::div();
    const bool busy = is_busy(m_test_runs.read(app), app.try_global<TestRecordingSlot>());
    const auto weak = cx.weak_entity();
    const QColor mute = muted(app);

    auto view =
        gui::div()
            .id("case-view")
            .flex_col()
            .size_full()
            .p(gui::rem(1))
            .gap(gui::rem(0.75))
            .child(heading(c->name, c->group.empty() ? suite->label : c->group + " · " + suite->label, false, app));
    auto buttons = gui::div().flex_row().items_center().gap(gui::rem(0.25));
    // A suite of kind Other has no way to run one of its tests, so the button is left out instead
    // of disabled.
    if (suite->kind != SuiteKind::Other) {
        buttons.child(kit::button(window, "case-run")
                          .icon("icons/play.svg")
                          .label(runs_files(suite->kind) ? "Run its file again" : "Run again")
                          .primary()
                          .small()
                          .disabled(busy)
                          .on_click(on_panel(weak, [id = item.suite, one = *c](TestsPanel& p, gui::Window&, Cx& pcx) {
                              p.run_suite(id, {one}, pcx);
                          })));
    }
    // Unlike in render_suite, the case's own outcome decides, so a passed case in a failed suite
    // has no such button.
    if (c->outcome == CaseOutcome::Failed) {
        buttons.child(kit::button(window, "case-fix")
                          .icon("icons/wrench.svg")
                          .label("Fix with agent")
                          .outline()
                          .small()
                          .disabled(busy)
                          .on_click(on_panel(weak, [id = item.suite, one = *c](TestsPanel& p, gui::Window&, Cx& pcx) {
                              p.fix_with_agent(id, one, pcx);
                          })));
    }
    if (c->file) {
        buttons.child(kit::button(window, "case-open")
                          .icon("icons/file-code.svg")
                          .label(c->line ? fmt::format("{}:{}", *c->file, *c->line) : *c->file)
                          .tooltip("Open it")
                          .ghost()
                          .small()
                          .on_click(on_panel(
                              weak, [item](TestsPanel& p, gui::Window&, Cx& pcx) { p.open_case_file(item, pcx); })));
    }
    view.child(std::move(buttons));

    // The icon, the word and the colour each treat any outcome other than passed or failed as
    // skipped, so a new outcome would need a change in all three.
    const char* icon = c->outcome == CaseOutcome::Passed   ? "passed"
                       : c->outcome == CaseOutcome::Failed ? "failed"
                                                           : "none";
    const char* word = c->outcome == CaseOutcome::Passed   ? "Passed"
                       : c->outcome == CaseOutcome::Failed ? "Failed"
                                                           : "Skipped";
    const QColor color = c->outcome == CaseOutcome::Passed   ? kit::color(app, "success.background")
                         : c->outcome == CaseOutcome::Failed ? kit::color(app, "danger.background")
                                                             : mute;
    auto status = gui::div()
                      .id("case-status")
                      .flex_row()
                      .items_center()
                      .gap(gui::rem(0.5))
                      .text_size(gui::rem(0.875))
                      .child(outcome_icon(icon, app))
                      .child(gui::div().text_color(color).child(gui::text(word)));
    // The time is optional and is left out when absent, not drawn as zero.
    if (c->millis) status.child(small_text(duration_text(*c->millis), 0.75f, mute));
    view.child(std::move(status));
    // The message does not depend on the outcome, so a skipped case that has one shows its reason
    // here too.
    if (c->message) {
        view.child(
            gui::div()
                .flex_row()
                .items_center()
                .justify_between()
                .child(gui::div().text_size(gui::rem(0.75)).font_weight(500).text_color(mute).child(gui::text("Why")))
                .child(kit::CopyButton(window, "case-message-copy")
                           .label("Copy")
                           .xsmall()
                           .value([text = *c->message](gui::Window&, runtime::App&) { return text; })));
        view.child(output_block("case-message", *c->message, app));
    }
    return view;
}

// Repeats the checks of render_case, because the data may have changed since the button was drawn.
// A case that is gone or names no file ends the method quietly.
void TestsPanel::open_case_file(const selection::CaseItem& item, Cx& cx) {
    const Suite* suite = find_suite(item.suite);
    const auto result = m_loaded.results.find(item.suite);
    if (!suite || result == m_loaded.results.end()) return;
    const auto c = std::ranges::find_if(result->second.cases,
                                        [&](const Case& c) { return c.group == item.group && c.name == item.name; });
    if (c == result->second.cases.end() || !c->file) return;
    // The file is looked for below the suite's folder, which may lie on a
    // drive or hold one: on that drive's lane, never on the UI thread.
    auto look = remote::walk_handing_over(
        cx.app(), {suite->folder}, [folder = suite->folder, file = *c->file] { return case_file_path(folder, file); });
    // The line number is copied here, because c points into m_loaded, which can be replaced while
    // the search runs. The task is detached and holds the panel weakly, so closing the panel does
    // not have to wait for the search.
    cx.spawn([look = std::move(look), line = c->line](runtime::WeakEntity<TestsPanel> self,
                                                      runtime::App& app) mutable -> runtime::Task<void> {
          // The method has returned to its caller long before a slow search ends; what follows
          // goes through the weak handle because the panel may be gone by then.
          const remote::Walked<std::optional<fs::path>> walked = co_await std::move(look);
          (void)self.update(app, [&](TestsPanel& p, Cx& pcx) {
              // The outer optional tells whether the search gave an answer, the inner one whether
              // it came to a single file. Both are needed before the event asks for the file to be
              // opened.
              if (walked.found && *walked.found) {
                  p.emit(workspace::tests_event::OpenFile{.path = (*walked.found)->string(), .line = line}, pcx);
              } else if (walked.unanswered) {
                  // A drive that did not answer is reported in the panel, apart from a search that
                  // ended without a match. The notify call is needed to have the panel drawn again
                  // with the notice.
                  p.m_notice = PanelNotice{"Could not open the case's file: " + walked.unanswered->message(), true};
                  pcx.notify();
              }
          });
      }).detach();
}

}  // namespace uitest
