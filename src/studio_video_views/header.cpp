// The video editor's header for the window's title bar: undo, redo, the
// More menu and the export button, which gives way to the export's
// progress and "Stop" while an export runs.

#include <cmath>

#include <fmt/format.h>

#include "gui/entity_handler.h"
#include "kit/button.h"
#include "kit/menu.h"
#include "kit/theme.h"
#include "studio_video/video_document.h"
#include "studio_video_views/video_editor.h"
#include "ui/tip.h"

namespace studio {

using Cx = VideoEditor::Cx;

namespace {

// Width of the whole track in rem. The fill is a share of this same number, so the two stay in
// proportion if it changes.
constexpr float track_rem = 7.5f;

// Draws the bar, the percentage and "Stop" for one reading of the progress, given in thousandths.
gui::Element export_progress(const runtime::Entity<VideoDocument>& document, std::uint32_t permille,
                             gui::Window& window, const runtime::App& app) {
    // Capped at 1000, so the fill cannot outgrow its track nor the text pass 100%. A reading of
    // 437 gives 0.437, a fill of about 3.28 rem and the text "44%".
    const float share = std::min(float(permille), 1000.0f) / 1000;
    // Rounds to the nearest whole percent, so readings from 995 up already show "100%" while the
    // export may still be running.
    const double percent = std::clamp(std::round(share * 100.0), 0.0, 4294967295.0);
    // The percentage has a fixed width, which keeps "Stop" in place as the number grows from one
    // digit to three. The button holds the document weakly, so a header still on screen does not
    // keep a closed document alive.
    return gui::div()
        .id("video-export-progress")
        .flex_row()
        .items_center()
        .gap(gui::rem(0.25f))
        .child(gui::div()
                   .id("video-export-track")
                   .w(gui::rem(track_rem))
                   .h(gui::rem(0.375f))
                   .rounded_full()
                   .overflow_hidden()
                   .bg(kit::color(app, "muted.background"))
                   .child(gui::div()
                              .id("video-export-fill")
                              .h_full()
                              .w(gui::rem(share * track_rem))
                              .rounded_full()
                              .bg(kit::color(app, "primary.background"))))
        .child(gui::div()
                   .id("video-export-percent")
                   .w(gui::rem(2.125f))
                   .text_size(gui::rem(0.75f))
                   .child(gui::text(fmt::format("{}%", std::uint64_t(percent)))))
        .child(kit::button(window, "video-export-cancel")
                   .ghost()
                   .xsmall()
                   .label("Stop")
                   .on_click([weak = document.downgrade()](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                       // An export that ended meanwhile has nothing to stop.
                       if (auto doc = weak.upgrade()) doc.update(app, [](VideoDocument& d) { stop_export(d); });
                   }));
}

}  // namespace

gui::Element VideoEditor::render_header(gui::Window& window, Cx& cx) {
    const runtime::App& app = cx.app();
    // Undo, redo and the choice between export button and progress all follow from the document,
    // so the header has to be drawn again when it changes.
    window.observe(m_document);
    const VideoDocument& doc = m_document.read(app);
    // True only once the probe is there. Until then the More and Export buttons are disabled,
    // matching the guards in open_export_dialog and export_to_file.
    const bool open = doc.work && doc.work->probe();
    const auto weak = cx.weak_entity();

    auto row = gui::div().id("video-header").flex_row().items_center().gap(gui::rem(0.25f));
    // Undo and redo depend on the history alone and not on whether the video is open.
    row.child(kit::icon_button(window, "video-undo", "icons/undo-2.svg")
                  .ghost()
                  .tooltip(ui::wrap_tip_text("Undo (Ctrl+Z)"))
                  .disabled(!doc.history.can_undo())
                  .on_click(gui::on_entity(weak, [](VideoEditor& e, Cx& cx) { e.undo(cx); })));
    row.child(kit::icon_button(window, "video-redo", "icons/redo-2.svg")
                  .ghost()
                  .tooltip("Redo")
                  .disabled(!doc.history.can_redo())
                  .on_click(gui::on_entity(weak, [](VideoEditor& e, Cx& cx) { e.redo(cx); })));

    // Built ahead of the branch because both sides use it: as the menu's trigger when the video is
    // open, or else as a plain disabled button that holds the same place in the row.
    auto more_button =
        kit::icon_button(window, "video-more", "icons/ellipsis.svg").ghost().tooltip("More").disabled(!open);
    if (open) {
        row.child(kit::dropdown_menu(
            "video-more-menu", more_button,
            [weak](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>&) {
                // Turns an editor command into a menu handler. It takes a pointer to the method,
                // so any command with the signature (window, context) can be added to the menu
                // without a lambda of its own.
                auto run = [weak](void (VideoEditor::*command)(gui::Window&, Cx&)) {
                    return gui::on_entity(weak,
                                          [command](VideoEditor& e, gui::Window& w, Cx& cx) { (e.*command)(w, cx); });
                };
                return std::move(menu)
                    .item({.label = "Copy this frame",
                           .id = "video-more-copy",
                           .on_click = run(&VideoEditor::copy_frame)})
                    .item({.label = "Save this frame",
                           .id = "video-more-save",
                           .on_click = run(&VideoEditor::save_frame)})
                    .separator()
                    .item({.label = "Keep all of it again",
                           .id = "video-more-keep-all",
                           .on_click = gui::on_entity(weak,
                                                      [](VideoEditor& e, Cx& cx) {
                                                          // Unlike "Start over" below, this leaves the
                                                          // selection as it is and takes a single step.
                                                          e.step(cx.app(),
                                                                 [](VideoSteps& s) { return s.whole_timeline(); });
                                                      })})
                    .item({.label = "Start over",
                           .id = "video-more-start-over",
                           .on_click = gui::on_entity(weak, [](VideoEditor& e, Cx& cx) {
                               // The selection is cleared before the reset, so a selection made on
                               // the old edit is not carried over to the fresh one.
                               e.select(NoSelection{}, cx);
                               e.step(cx.app(), [](VideoSteps& s) { return s.reset(); });
                           })});
            },
            window, cx.app()));
    } else {
        row.child(std::move(more_button));
    }

    // While a run exists its progress takes the place of the export button, so the header offers
    // no way to start a second one. work is tested first because it may be null.
    if (doc.work && doc.work->export_run) {
        // The progress is read once per draw and passed on as a plain number, so bar and text
        // agree. The bar moves only when the header is drawn again.
        row.child(export_progress(m_document, doc.work->export_run->progress->permille.load(), window, app));
    } else {
        // Opens the dialog and does not start the export itself; the run begins after a file has
        // been chosen.
        row.child(kit::button(window, "video-export")
                      .primary()
                      .label("Export")
                      .icon("icons/download.svg")
                      .tooltip(ui::wrap_tip_text("Write the result as a new file (Ctrl+S)"))
                      .disabled(!open)
                      .on_click(gui::on_entity(
                          weak, [](VideoEditor& e, gui::Window& w, Cx& cx) { e.open_export_dialog(w, cx); })));
    }
    return row;
}

}  // namespace studio
