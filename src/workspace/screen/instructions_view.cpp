#include "workspace/screen/instructions_view.h"

#include <fmt/format.h>

#include "agent/panel_views/instruction_file_io.h"
#include "base/log.h"
#include "gui/view.h"
#include "gui/window.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "workspace/operations/dialogs.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace::instructions_view {

namespace {

std::string file_state(const agent::InstructionFileScan& file) {
    if (file.is_link) return file.link_target ? "link to " + *file.link_target : "link";
    if (!file.content) return "missing";
    return "present";
}

}  // namespace

std::string updated_text(std::size_t files) { return fmt::format("Updated {} file{}.", files, files == 1 ? "" : "s"); }

runtime::Entity<InstructionsView> InstructionsView::open(std::filesystem::path folder, gui::Window& window,
                                                         runtime::App& app) {
    auto view = app.new_entity<InstructionsView>([&] { return InstructionsView(std::move(folder)); });
    view.update(app, [](InstructionsView& v, Cx& cx) { v.rescan(cx); });
    (void)open_view_dialog(window, ViewDialog::Instructions,
                           [view](gui::Window&, runtime::App&) { return gui::view(view); });
    return view;
}

void InstructionsView::rescan(Cx& cx) {
    // Three small files at the most: read where the user asked for them.
    auto scanned = agent::read_instruction_files(m_folder);
    if (!scanned) {
        m_files.clear();
        m_plan.clear();
        m_status = Status{Status::Kind::Error, scanned.error().with_causes()};
    } else {
        m_plan = agent::plan_instruction_files(*scanned);
        m_files = std::move(*scanned);
    }
    cx.notify();
}

void InstructionsView::sync(Cx& cx) {
    if (m_syncing || m_plan.empty()) return;
    m_syncing = true;
    cx.notify();
    m_writing = cx.spawn([folder = m_folder, plan = m_plan](runtime::WeakEntity<InstructionsView> weak,
                                                            runtime::App& app) -> runtime::Task<void> {
        auto writing = app.background().spawn([folder, plan] { return agent::write_instruction_files(folder, plan); });
        base::Result<std::vector<std::filesystem::path>> written = co_await std::move(writing);
        (void)weak.update(app, [&](InstructionsView& v, Cx& vcx) { v.synced(std::move(written), vcx); });
    });
}

void InstructionsView::synced(base::Result<std::vector<std::filesystem::path>> written, Cx& cx) {
    m_syncing = false;
    if (written) {
        m_status = Status{Status::Kind::Success, updated_text(written->size())};
    } else {
        QM_WARN("the agent instruction files of {} were not updated: {}", m_folder.string(),
                written.error().with_causes());
        m_status = Status{Status::Kind::Error, written.error().with_causes()};
    }
    rescan(cx);
}

gui::Element InstructionsView::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx;
    auto weak = cx.weak_entity();
    const auto muted = kit::color(app, "muted.foreground");
    auto column = gui::div().id("instructions").flex_col().gap(gui::rem(0.75));
    column.child(gui::div().id("instructions-folder").text_xs().text_color(muted).truncate().child(m_folder.string()));

    auto files = gui::div().id("instructions-files").flex_col().gap(gui::rem(0.25));
    for (const agent::InstructionFileScan& file : m_files) {
        files.child(gui::div()
                        .id("instructions-file-" + file.name)
                        .flex_row()
                        .gap(gui::rem(0.5))
                        .text_sm()
                        .child(gui::div().font_medium().child(file.name))
                        .child(gui::div().text_color(muted).child(file_state(file))));
    }
    column.child(std::move(files));

    if (m_plan.empty()) {
        if (!m_files.empty())
            column.child(gui::div()
                             .id("instructions-in-step")
                             .text_sm()
                             .text_color(muted)
                             .child("Every agent reads the same instructions."));
    } else {
        auto plan = gui::div().id("instructions-plan").flex_col().gap(gui::rem(0.25));
        for (const agent::InstructionFileChange& change : m_plan)
            plan.child(gui::div()
                           .id("instructions-change-" + change.file)
                           .text_sm()
                           .child(change.file + ": " + change.description));
        column.child(std::move(plan));
        column.child(gui::div().flex_row().justify_end().child(
            kit::button(window, "instructions-sync")
                .label(m_syncing ? "Updating…" : "Update the files")
                .primary()
                .loading(m_syncing)
                .disabled(m_syncing)
                .on_click([weak](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                    (void)weak.update(a, [](InstructionsView& v, Cx& vcx) { v.sync(vcx); });
                })));
    }
    if (m_status)
        column.child(gui::div()
                         .id("instructions-status")
                         .text_sm()
                         .text_color(kit::color(
                             app, m_status->kind == Status::Kind::Error ? "danger.background" : "success.background"))
                         .child(m_status->text));
    return column;
}

}  // namespace workspace::instructions_view

namespace workspace {

void show_instructions(WorkspaceScreen& screen, gui::Window& window, runtime::App& app) {
    (void)instructions_view::InstructionsView::open(screen.project.path, window, app);
}

}  // namespace workspace
