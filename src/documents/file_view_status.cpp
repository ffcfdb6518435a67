// The row under a text document: where the cursor is, who last changed its
// line, and what is special about the document (read-only, a save that did
// not happen, restored or unsaved work).

#include <fmt/format.h>

#include "documents/file_view.h"
#include "kit/button.h"
#include "kit/theme.h"

namespace documents {

using runtime::App;
using runtime::WeakEntity;
using Cx = FileView::Cx;

// Builds the row afresh from the view's current state, left to right: position, blame, then the
// notices that apply. Being const, it changes the document only through the Discard button's click
// handler, which runs later.
gui::Element FileView::status_bar(gui::Window& window, Cx& cx) const {
    const App& app = cx.app();
    const editor::CodeEditor& e = m_editor.read(app);
    const editor::Point cursor = e.text().point_of(e.buffer().selections().primary().head);
    gui::Element bar = gui::div()
                           .id("status-bar")
                           .flex_row()
                           .flex_none()
                           .items_center()
                           .gap(gui::rem(0.75))
                           .h(gui::rem(1.75))
                           .px(gui::rem(0.75))
                           .border_t(1)
                           .border_color(kit::color(app, "border"))
                           .text_xs()
                           .text_color(kit::color(app, "muted.foreground"))
                           .child(gui::div()
                                      .id("status-position")
                                      .flex_none()
                                      .child(fmt::format("Ln {}, Col {}", cursor.line + 1, cursor.column + 1)));
    // Always there, so that what follows sits at the right end.
    gui::Element blame = gui::div().id("status-blame").flex_1().min_w(gui::px(0)).truncate();
    // Takes the zero-based line, not the number shown. Without a text the box stays empty but
    // still fills the space.
    if (std::optional<std::string> text = blame_status_text(m_blame.get(), cursor.line, m_unsaved))
        blame = std::move(blame).child(std::move(*text));
    bar = std::move(bar).child(std::move(blame));
    // Appends to bar through the reference, so the order of the calls is the order on screen.
    auto item = [&](std::string id, std::string_view colour, std::string text) {
        bar = std::move(bar).child(
            gui::div().id(std::move(id)).flex_none().text_color(kit::color(app, colour)).child(std::move(text)));
    };
    // The read-only and save notices are independent of each other and of what follows; several
    // can show at once.
    if (m_read_only) item("read-only-notice", "warning.background", "Not UTF-8: read-only");
    if (m_save_notice) item("save-notice", "danger.background", *m_save_notice);
    // Restored work hides the plain "Unsaved" label, since its own notice already says so and adds
    // the way back to the saved file.
    if (m_restored) {
        item("restored-notice", "warning.background", "Restored unsaved changes");
        // The button outlives this call, so its handler holds the view weakly and does nothing
        // once the view is gone.
        const WeakEntity<FileView> self = cx.weak_entity();
        bar =
            std::move(bar).child(kit::button(window, "discard-restored")
                                     .label("Discard")
                                     .tooltip("Back to the file as saved")
                                     .xsmall()
                                     .ghost()
                                     .on_click([self](const gui::ClickEvent&, gui::Window&, App& app) {
                                         self.update_if_live(app, [](FileView& v, Cx& cx) { v.discard_restored(cx); });
                                     }));
    } else if (m_unsaved) {
        item("status-unsaved", "muted.foreground", "Unsaved");
    }
    return bar;
}

}  // namespace documents
