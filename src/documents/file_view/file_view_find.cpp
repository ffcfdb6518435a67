// The document's find bar: what its controls do and how it is drawn.

#include "documents/file_view/file_view.h"
#include "gui/view.h"
#include "kit/button.h"
#include "kit/theme.h"

namespace documents {

using runtime::App;
using runtime::WeakEntity;
using Cx = FileView::Cx;

// Does nothing when the view shows no text. Otherwise it brings the source into sight, hands the
// editor to the bar, and sets the handlers of both inputs again on each opening. The mode switch
// comes before the bar opens, so the bar starts on a view that already shows what it searches.
void FileView::open_find_bar(bool replace, gui::Window* window, Cx& cx) {
    if (!shows_text()) return;
    // The bar finds in the source, which must be in sight; the kind's
    // chosen mode stays what the user chose.
    if (m_view_mode == preview::ViewMode::Preview && m_preview_kind.is_text_format())
        show_view_mode(preview::ViewMode::Source, cx);
    m_find_bar.open(replace, window, m_editor, cx.app());
    // The handlers are kept by inputs of this view's own bar, so they hold the view weakly; a
    // strong handle would let the view keep itself alive. Once the view is gone they do nothing.
    const WeakEntity<FileView> self = cx.weak_entity();
    m_find_bar.query_input().on_event([self](gui::TextInputEvent event, const std::string&, gui::Window&, App& app) {
        self.update_if_live(app, [&](FileView& v, Cx& cx) {
            // Each edit of the query searches again, while Enter goes one match forward through
            // find_step. Other events of the input are ignored.
            if (event == gui::TextInputEvent::Changed) {
                v.m_find_bar.search(v.m_editor, cx.app());
                cx.notify();
            } else if (event == gui::TextInputEvent::Submitted) {
                v.find_step(true, cx);
            }
        });
    });
    m_find_bar.replace_input().on_event([self](gui::TextInputEvent event, const std::string&, gui::Window&, App& app) {
        // Typing a replacement changes no match, so only Enter acts here. It replaces one match,
        // and goes through find_replace so that the read-only check holds for the keyboard too.
        if (event != gui::TextInputEvent::Submitted) return;
        self.update_if_live(app, [](FileView& v, Cx& cx) { v.find_replace(false, cx); });
    });
    cx.notify();
}

// Closing a hidden bar returns before any redraw, so the Escape handlers and the close button can
// call this without asking whether the bar is still up.
void FileView::close_find_bar(gui::Window* window, Cx& cx) {
    if (!m_find_bar.visible()) return;
    m_find_bar.close(window, m_editor, cx.app());
    cx.notify();
}

// Enter and Shift+Enter come here without passing the disabled state of the arrow buttons, so the
// bar's own step is also called when there are no matches.
void FileView::find_step(bool forward, Cx& cx) {
    if (!shows_text()) return;
    m_find_bar.step(forward, m_editor, cx.app());
    cx.notify();
}

// With all false one match is replaced, with true every one. The read-only check is needed
// although the buttons can be disabled, because Enter in the replacement input reaches this
// directly.
void FileView::find_replace(bool all, Cx& cx) {
    if (!shows_text() || m_read_only) return;
    m_find_bar.replace(all, m_editor, cx.app());
    cx.notify();
}

// The editor goes along because the case rule decides which text matches.
void FileView::find_toggle_match_case(Cx& cx) {
    m_find_bar.toggle_match_case(m_editor, cx.app());
    cx.notify();
}

// Only the bar's layout changes, so the editor isn't passed. The next drawing works out from the
// new state whether the replace row is there.
void FileView::find_toggle_replacing(Cx& cx) {
    m_find_bar.toggle_replacing();
    cx.notify();
}

namespace {

// The box of one of the bar's inputs.
gui::Element input_box(const App& app) {
    // Both inputs use the same fixed width, which keeps the query and the replacement the same
    // size above each other.
    return gui::div()
        .w(gui::rem(14))
        .px(gui::rem(0.375))
        .rounded(gui::px(4))
        .border(1)
        .border_color(kit::color(app, "input.border"))
        .bg(kit::color(app, "background"));
}

// Turns an operation on the view into a click handler. The operation is copied into the handler,
// which outlives the drawing that made it, and it is skipped if the view is gone by the time of
// the click.
template <class F>
gui::ClickHandler click(WeakEntity<FileView> self, F operation) {
    return [self, operation](const gui::ClickEvent&, gui::Window& window, App& app) {
        self.update_if_live(app, [&](FileView& v, Cx& cx) { operation(v, window, cx); });
    };
}

// Labels the built element, apart from what the button displays: the icon buttons have no text,
// and "Aa" becomes "Match case". As build() ends the button's own settings, style, tooltip and
// click must be set before this.
gui::Element named(kit::Button button, std::string name) { return button.build().label(std::move(name)); }

}  // namespace

// Draws the bar from its present state and changes nothing itself. Each control's handler calls a
// FileView method, which updates the bar and notifies, and that brings the next drawing. Handlers
// capture the weak handle, never this.
gui::Element FileView::find_bar_element(gui::Window& window, Cx& cx) const {
    const App& app = cx.app();
    const WeakEntity<FileView> self = cx.weak_entity();
    const editing::FindBarState& state = m_find_bar.state();
    const editing::FindSearch& search = m_find_bar.search_state();
    const std::size_t count = search.matches.size();
    // Both must allow editing: the view's own read-only flag and the editor's state.
    const bool editable = !m_read_only && editor_editable(m_editor.read(app));
    const editing::FindBarControls controls = editing::find_bar_controls(state, editable, count);
    const auto label = editing::find_result_label(m_find_bar.query_input().text(), count, search.current);

    gui::Element first = gui::div().flex_row().items_center().gap(gui::rem(0.25));
    // The chevron points down while the replace row is open and right while it is closed.
    if (controls.replacing_toggle)
        first = std::move(first).child(
            named(kit::icon_button(window, "find-replacing",
                                   state.replacing ? "icons/chevron-down.svg" : "icons/chevron-right.svg")
                      .ghost()
                      .xsmall()
                      .tooltip("Replace")
                      .on_click(click(self, [](FileView& v, gui::Window&, Cx& cx) { v.find_toggle_replacing(cx); })),
                  "Replace"));
    // The action is captured on the box around the input, so it is met before the input can act on
    // it. Plain Enter takes the other way, as the Submitted event set up in open_find_bar.
    first = std::move(first)
                .child(input_box(app)
                           // Shift+Enter steps back; the input would take it as a new line.
                           .capture_action<gui::Newline>([self](const gui::Newline&, gui::Window& w, App& app) {
                               w.stop_propagation();
                               self.update_if_live(app, [](FileView& v, Cx& cx) { v.find_step(false, cx); });
                           })
                           .child(gui::text_input(m_find_bar.query_input()).id("find-query").w_full()))
                .child(named(
                    kit::button(window, "find-match-case")
                        .label("Aa")
                        .ghost()
                        .xsmall()
                        .selected(state.match_case)
                        .tooltip("Match case")
                        .on_click(click(self, [](FileView& v, gui::Window&, Cx& cx) { v.find_toggle_match_case(cx); })),
                    "Match case"));
    // There may be no label, and then the row has no result text. A count is drawn muted; any
    // other kind takes the danger colour.
    if (label)
        first = std::move(first).child(
            gui::div()
                .id("find-result")
                .px(gui::rem(0.25))
                .text_xs()
                .text_color(kit::color(app, label->kind == editing::FindResultLabel::Kind::Count ? "muted.foreground"
                                                                                                 : "danger.background"))
                .child(label->text));
    // The empty stretching element takes up the free width and pushes the step and close buttons
    // to the right end.
    first =
        std::move(first)
            .child(gui::div().flex_1())
            .child(named(kit::icon_button(window, "find-previous", "icons/chevron-up.svg")
                             .ghost()
                             .xsmall()
                             .tooltip("Previous (Shift+Enter)")
                             .disabled(!controls.previous_enabled)
                             .on_click(click(self, [](FileView& v, gui::Window&, Cx& cx) { v.find_step(false, cx); })),
                         "Previous match"))
            .child(named(kit::icon_button(window, "find-next", "icons/chevron-down.svg")
                             .ghost()
                             .xsmall()
                             .tooltip("Next (Enter)")
                             .disabled(!controls.next_enabled)
                             .on_click(click(self, [](FileView& v, gui::Window&, Cx& cx) { v.find_step(true, cx); })),
                         "Next match"))
            .child(
                named(kit::icon_button(window, "find-close", "icons/close.svg")
                          .ghost()
                          .xsmall()
                          .tooltip("Close (Esc)")
                          .on_click(click(self, [](FileView& v, gui::Window& w, Cx& cx) { v.close_find_bar(&w, cx); })),
                      "Close find"));

    // A column of the query row and, when wanted, the replace row. Escape is handled on this outer
    // element, so it closes the bar from whichever of its controls has the focus.
    gui::Element bar = gui::div()
                           .id("find-bar")
                           .flex_col()
                           .gap(gui::rem(0.25))
                           .px(gui::rem(0.5))
                           .py(gui::rem(0.25))
                           .text_sm()
                           .text_color(kit::color(app, "foreground"))
                           .bg(kit::color(app, "secondary.background"))
                           .border_b(1)
                           .border_color(kit::color(app, "border"))
                           .capture_action<gui::Escape>([self](const gui::Escape&, gui::Window& w, App& app) {
                               w.stop_propagation();
                               self.update_if_live(app, [&](FileView& v, Cx& cx) { v.close_find_bar(&w, cx); });
                           })
                           .on_key_down([self](gui::KeyDownEvent& event, gui::Window& w, App& app) {
                               // Escape can also come as a plain key press instead of the action
                               // captured above. Other keys pass on untouched. If both handlers
                               // ran, the second close would find the bar hidden and return.
                               if (event.keystroke().key != "escape") return;
                               event.stop_propagation();
                               self.update_if_live(app, [&](FileView& v, Cx& cx) { v.close_find_bar(&w, cx); });
                           })
                           .child(std::move(first));
    // The left margin stands in for the replace toggle of the first row, so the two inputs line
    // up; without a toggle there is nothing to make up for.
    if (controls.replace_row)
        bar = std::move(bar).child(
            gui::div()
                .flex_row()
                .items_center()
                .gap(gui::rem(0.25))
                .child(input_box(app)
                           .ml(controls.replacing_toggle ? gui::rem(1.75) : gui::rem(0))
                           .child(gui::text_input(m_find_bar.replace_input()).id("find-replacement").w_full()))
                .child(kit::button(window, "find-replace-one")
                           .label("Replace")
                           .outline()
                           .xsmall()
                           .disabled(!controls.replace_enabled)
                           .on_click(click(self, [](FileView& v, gui::Window&, Cx& cx) { v.find_replace(false, cx); })))
                .child(
                    kit::button(window, "find-replace-all")
                        .label("All")
                        .outline()
                        .xsmall()
                        .tooltip("Replace all")
                        .disabled(!controls.replace_enabled)
                        .on_click(click(self, [](FileView& v, gui::Window&, Cx& cx) { v.find_replace(true, cx); }))));
    return bar;
}

}  // namespace documents
