/*
 * Shows the state of a folder's agent instruction files in a dialog and brings them in step on
 * request. Opening starts a scan, whose result becomes the file rows and the plan of changes; Sync
 * writes that plan, records the outcome and scans again, so the rows follow the disk. Reads and
 * writes are awaited in spawned tasks that return through a weak entity, so a result that arrives
 * after the view is gone is dropped. Rendering draws only from the stored files, plan, status and
 * syncing flag.
 */
#include "workspace/screen/instructions_view.h"

#include <fmt/format.h>

#include "agent/panel_views/instruction_file_io.h"
#include "base/log.h"
#include "base/text.h"
#include "gui/view.h"
#include "gui/window.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "remote/drive_looks.h"
#include "workspace/operations/dialogs.h"
#include "workspace/root/open_paths.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace::instructions_view {

namespace {

constexpr std::string_view intro =
    "Each agent reads its own file. Sync makes AGENTS.md the one place to write instructions: the others import it, "
    "and nothing is deleted.";

// The last return takes every name but the two above, so a further instruction file needs a case
// of its own here.
std::string_view readers_of(std::string_view name) {
    if (name == "AGENTS.md") return "Codex, Antigravity, Cline and most agents";
    if (name == "CLAUDE.md") return "Claude Code";
    return "Gemini CLI";
}

std::string counted(std::size_t n, std::string_view what) {
    return fmt::format("{} line{} {}", n, n == 1 ? "" : "s", what);
}

// Tells the state in order: a link is named as one whatever its content, then a file without
// content is missing. An empty file is not missing: it reads "0 lines of instructions".
std::string file_state(const agent::InstructionFileScan& file) {
    if (file.is_link)
        return file.link_target ? "A link to " + *file.link_target : "A link to another file, left as it is";
    if (!file.content) return "Missing";
    std::size_t lines = 0;
    bool imports = false;
    // Takes one line per pass. Without a further newline, end is npos: the line is then the whole
    // rest and the loop ends, so a last line without a newline counts, and a final newline adds
    // none.
    for (std::string_view rest = *file.content; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = base::trim_unicode_space(line);
        if (line.empty()) continue;
        // Only the first import line is left out of the count; a repeated one counts as a line of
        // its own. "@AGENTS.md\r\n\r\nUse tabs" gives one import, a skipped blank and one line:
        // "Imports AGENTS.md, plus 1 line of its own".
        if (line == "@AGENTS.md" && !imports) {
            imports = true;
            continue;
        }
        ++lines;
    }
    if (!imports) return counted(lines, "of instructions");
    return lines == 0 ? "Imports AGENTS.md" : "Imports AGENTS.md, plus " + counted(lines, "of its own");
}

}  // namespace

std::string file_row_text(const agent::InstructionFileScan& file) {
    return fmt::format("{} · read by {}", file_state(file), readers_of(file.name));
}

std::string updated_text(std::size_t files) { return fmt::format("Updated {} file{}.", files, files == 1 ? "" : "s"); }

runtime::Entity<InstructionsView> InstructionsView::open(std::filesystem::path folder, gui::Window& window,
                                                         runtime::App& app) {
    // The dialog's builder captures the entity itself, not a weak one, so the view lives as long
    // as the builder is kept.
    auto view = app.new_entity<InstructionsView>([&] { return InstructionsView(std::move(folder)); });
    view.update(app, [](InstructionsView& v, Cx& cx) { v.rescan(cx); });
    (void)open_view_dialog(window, ViewDialog::Instructions,
                           [view](gui::Window&, runtime::App&) { return gui::view(view); });
    return view;
}

void InstructionsView::rescan(Cx& cx) {
    // The folder is captured by value, so the read does not depend on the view while it runs.
    m_reading = cx.spawn(
        [folder = m_folder](runtime::WeakEntity<InstructionsView> weak, runtime::App& app) -> runtime::Task<void> {
            auto reading = remote::look_at(app, folder, [folder] { return agent::read_instruction_files(folder); });
            base::Result<std::vector<agent::InstructionFileScan>> scanned = co_await std::move(reading);
            (void)weak.update(app, [&](InstructionsView& v, Cx& vcx) { v.apply_scan(std::move(scanned), vcx); });
        });
}

// Success leaves the status alone: the scan that follows a sync must not wipe "Updated 2 files."
// or the write's error. Failure replaces the status and empties both lists, so no Sync button and
// no outdated rows remain.
void InstructionsView::apply_scan(base::Result<std::vector<agent::InstructionFileScan>> scanned, Cx& cx) {
    if (!scanned) {
        m_files.clear();
        m_plan.clear();
        m_status = Status{Status::Kind::Error, scanned.error().with_causes()};
    } else {
        // Planned before the scan is moved from on the next line.
        m_plan = agent::plan_instruction_files(*scanned);
        m_files = std::move(*scanned);
    }
    cx.notify();
}

void InstructionsView::sync(Cx& cx) {
    // One write at a time: the flag stays set until synced runs. The button is disabled meanwhile,
    // but that shows only after the next render, so the test is needed here too.
    if (m_syncing || m_plan.empty()) return;
    m_syncing = true;
    cx.notify();
    // The plan is copied, so a scan that replaces the stored one cannot change what this write
    // does.
    m_writing = cx.spawn([folder = m_folder, plan = m_plan](runtime::WeakEntity<InstructionsView> weak,
                                                            runtime::App& app) -> runtime::Task<void> {
        auto writing =
            remote::look_at(app, folder, [folder, plan] { return agent::write_instruction_files(folder, plan); });
        base::Result<std::vector<std::filesystem::path>> written = co_await std::move(writing);
        (void)weak.update(app, [&](InstructionsView& v, Cx& vcx) { v.synced(std::move(written), vcx); });
    });
}

void InstructionsView::synced(base::Result<std::vector<std::filesystem::path>> written, Cx& cx) {
    // Cleared on both outcomes, otherwise a failed write would block every later sync.
    m_syncing = false;
    if (written) {
        m_status = Status{Status::Kind::Success, updated_text(written->size())};
    } else {
        QM_WARN("the agent instruction files of {} were not updated: {}", m_folder.string(),
                written.error().with_causes());
        m_status = Status{Status::Kind::Error, written.error().with_causes()};
    }
    // Scans after a failure too, so that the rows and the plan show what is on the disk and not
    // what the write meant to do. The repaint also comes from there: apply_scan notifies, this
    // method does not.
    rescan(cx);
}

gui::Element InstructionsView::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx;
    // The Sync button's handler holds the view weakly, so that a drawn element does not keep it
    // alive.
    auto weak = cx.weak_entity();
    const auto muted = kit::color(app, "muted.foreground");
    auto column = gui::div().id("instructions").flex_col().gap(gui::rem(0.75));
    column.child(gui::div().id("instructions-intro").text_sm().text_color(muted).child(std::string(intro)));

    auto files = gui::div().id("instructions-files").flex_col().gap(gui::rem(0.5));
    for (const agent::InstructionFileScan& file : m_files) {
        auto row = gui::div()
                       .id("instructions-file-" + file.name)
                       .flex_row()
                       .items_center()
                       .gap(gui::rem(0.5))
                       .child(gui::div()
                                  .flex_1()
                                  .min_w(gui::px(0))
                                  .flex_col()
                                  .child(gui::div().text_sm().font_medium().child(file.name))
                                  .child(gui::div().text_xs().text_color(muted).child(file_row_text(file))));
        // Missing files have no content and so get no Open button. The handler carries its own
        // path, because a new scan replaces the file list.
        if (file.content)
            row.child(
                kit::button(window, "open-" + file.name)
                    .label("Open")
                    .small()
                    .on_click([path = m_folder / file.name](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
                        // The dialog closes before the file is asked for, so that it does not stay
                        // over it.
                        w.close_top_dialog();
                        open_path_deferred(a, path);
                    }));
        files.child(std::move(row));
    }
    column.child(std::move(files));

    if (!m_plan.empty()) {
        auto plan = gui::div().id("instructions-plan").flex_col().gap(gui::rem(0.25));
        plan.child(gui::div().text_sm().font_medium().child("Sync will:"));
        for (const agent::InstructionFileChange& change : m_plan)
            plan.child(gui::div()
                           .id("instructions-change-" + change.file)
                           .text_sm()
                           .child("• " + change.file + ": " + change.description));
        column.child(std::move(plan));
    }
    if (m_status)
        column.child(gui::div()
                         .id("instructions-status")
                         .text_sm()
                         .text_color(kit::color(
                             app, m_status->kind == Status::Kind::Error ? "danger.background" : "success.background"))
                         .child(m_status->text));
    // An empty plan alone does not mean all is in step: before the first scan ends, both lists are
    // empty and neither the button nor the note is shown.
    if (!m_plan.empty()) {
        column.child(gui::div().flex_row().justify_end().child(
            kit::button(window, "sync-instructions")
                .label("Sync")
                .primary()
                .loading(m_syncing)
                .disabled(m_syncing)
                .on_click([weak](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                    (void)weak.update(a, [](InstructionsView& v, Cx& vcx) { v.sync(vcx); });
                })));
    } else if (!m_files.empty()) {
        // Only after a read that worked: a failed one says why instead.
        column.child(
            gui::div().id("instructions-in-step").text_sm().text_color(muted).child("Every agent reads AGENTS.md."));
    }
    return column;
}

}  // namespace workspace::instructions_view

namespace workspace {

// The returned entity can be dropped, since the dialog's builder holds one of its own.
void show_instructions(WorkspaceScreen& screen, gui::Window& window, runtime::App& app) {
    (void)instructions_view::InstructionsView::open(screen.project.path, window, app);
}

}  // namespace workspace
