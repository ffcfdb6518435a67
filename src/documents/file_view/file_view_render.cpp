// The drawing of a document: its notices over the editor, or what it shows
// instead of text.

#include <fmt/format.h>

#include "documents/actions.h"
#include "documents/file_view/file_view.h"
#include "editor/editor_actions.h"
#include "gui/view.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "ui/empty_state.h"
#include "ui/links.h"

namespace documents {

using runtime::App;
using runtime::WeakEntity;
using Cx = FileView::Cx;

namespace {

// The text's cell takes the free width, and its minimum of zero lets it become narrower than its
// content, so a long notice does not widen the row. The background is given as a theme colour
// name, such as "secondary.background", and looked up at each drawing.
gui::Element notice_row(const App& app, std::string id, std::string_view background, std::string text) {
    return gui::div()
        .id(std::move(id))
        .flex_row()
        .items_center()
        .gap(gui::rem(0.5))
        .px(gui::rem(0.75))
        .py(gui::rem(0.375))
        .text_sm()
        .text_color(kit::color(app, "foreground"))
        .bg(kit::color(app, background))
        .border_b(1)
        .border_color(kit::color(app, "border"))
        .child(gui::div().flex_1().min_w(gui::px(0)).child(std::move(text)));
}

// A command listener that forwards to one document operation.
template <class F>
auto on(WeakEntity<FileView> self, F operation) {
    // The listener keeps a weak handle and its own copy of the operation, so it does not keep the
    // document alive, and a command that comes after the document is gone does nothing. It drops
    // the action and the window; commands that need the window are written out in full in
    // with_commands.
    return [self, operation](const auto&, gui::Window&, App& app) { self.update_if_live(app, operation); };
}

template <class A = void>
auto line_command(WeakEntity<FileView> self, FileView::LineCommand command) {
    // The command is copied into the listener, which is called long after line_command has
    // returned. One listener shape thus serves the whole group of line commands, and
    // run_line_command tells them apart.
    return [self, command](const auto&, gui::Window&, App& app) {
        self.update_if_live(app, [&](FileView& v, Cx& cx) { v.run_line_command(command, cx); });
    };
}

// Fills the space left in its column and centres both lines in it, the detail smaller and muted
// under the title. It only looks up colours, so a const App is enough, unlike empty_state below.
gui::Element centred(const App& app, std::string id, std::string title, std::string detail) {
    return gui::div()
        .id(std::move(id))
        .flex_col()
        .flex_1()
        .items_center()
        .justify_center()
        .gap(gui::rem(0.25))
        .child(gui::div().child(std::move(title)))
        .child(gui::div().text_sm().text_color(kit::color(app, "muted.foreground")).child(std::move(detail)));
}

// Takes the window and a mutable App because EmptyState is rendered on the spot with both. The
// outer div grows and centres the result vertically.
gui::Element empty_state(gui::Window& window, App& app, std::string id, const char* icon, std::string title,
                         std::string description) {
    return gui::div()
        .id(std::move(id))
        .flex_col()
        .flex_1()
        .justify_center()
        .child(ui::EmptyState{.icon = QString(icon), .title = std::move(title), .description = std::move(description)}
                   .render(window, app));
}

}  // namespace

// With no text shown the column comes back empty instead of absent, so render can add it as a
// child without a test.
gui::Element FileView::notices(Cx& cx) const {
    const App& app = cx.app();
    gui::Element column = gui::div().flex_col();
    if (!shows_text()) return column;
    // In a workspace the header shows it after the path.
    if (m_blame_notice && !m_ask_enabled)
        column = std::move(column).child(notice_row(app, "blame-notice", "secondary.background", *m_blame_notice));
    return column;
}

// Picks the element by the kind of content now held, so the parts of the view never have to agree
// on a separate "what is shown" flag. The last branch takes whatever the others leave and reads
// its message: a new content type needs its own branch, or a member of that name, to compile.
gui::Element FileView::body(gui::Window& window, Cx& cx) const {
    const App& app = cx.app();
    return std::visit(
        [&]<class C>(const C& shown) -> gui::Element {
            // The choice is made at compile time because the branches read members, such as size,
            // kind and message, that the other content types need not have. A plain if would have
            // to compile each branch for each type.
            if constexpr (std::is_same_v<C, content::Loading>) {
                // A server that has not answered takes the editor's place with its message as the
                // title. Otherwise loading falls through to the editor below.
                if (m_unanswered)
                    return centred(app, "document-unanswered", *m_unanswered,
                                   "The file shows here once the server answers.");
                // The editor stands while the text is read, so that a click
                // there gives it the keys and what they type goes in with the
                // text: keys typed right after the click are not dropped
                // because the read was slow.
                return gui::div()
                    .id("document-loading")
                    .flex_1()
                    .flex_col()
                    .min_h(gui::px(0))
                    .child(editor_with_menu(window, cx));
            } else if constexpr (std::is_same_v<C, content::Text>) {
                // Three things must hold before the blame list replaces the editor: it was asked
                // for, its data is there, and the view mode is Source or the format has no
                // rendering. While the data is still missing the text stays up, so turning blame
                // on does not blank the view.
                if (m_blame_shown && m_blame && !in_rendering_mode())
                    return gui::div()
                        .id("document-blame")
                        .flex_1()
                        .flex_col()
                        .min_h(gui::px(0))
                        .child(blame_list(m_blame, m_blame_scroll, app));
                return text_body(window, cx);
            } else if constexpr (std::is_same_v<C, content::LargeFile>) {
                // The viewer is a separate entity and may be absent; then the size is given
                // instead. For a file of 5242880 bytes the detail reads "5242880 bytes, more than
                // the 4 MiB an editor tab holds". The 4 MiB is written into the text, so it has to
                // be changed together with the limit itself.
                if (m_large)
                    return gui::div().id("document-large").flex_1().min_h(gui::px(0)).child(gui::view(*m_large));
                return centred(app, "document-large", "Too large to edit here",
                               fmt::format("{} bytes, more than the 4 MiB an editor tab holds", shown.size));
            } else if constexpr (std::is_same_v<C, content::Preview>) {
                // The handle is made with the state; until then nothing shows.
                if (!m_file_preview) return gui::div().id("document-loading").flex_1();
                // The bar of view modes stands over the preview only when something calls for it.
                // Slides or edit are enough for any kind, while "open as" and the default
                // application count only when the kind is not Other. A file of kind Other with
                // just a default application therefore shows no bar.
                return gui::div()
                    .id("document-file-preview")
                    .flex_1()
                    .flex_col()
                    .min_h(gui::px(0))
                    .when(offers_slides() || offers_edit() ||
                              (shown.kind != preview::Kind::Other &&
                               (offers_open_as(m_preview_kind, m_workspace_requests) || offers_default_app())),
                          [&](gui::Element& e) { e.child(view_mode_switch(window, cx)); })
                    .child(gui::div().flex_1().min_h(gui::px(0)).child(gui::view(*m_file_preview)));
            } else {
                // Passes cx.app() and not the local app, which is const, because empty_state needs
                // it mutable.
                return empty_state(window, cx.app(), "document-failed", "icons/circle-alert.svg", "Could not open file",
                                   shown.message);
            }
        },
        m_content);
}

// Needs only the weak handle and no live document, so one list of commands serves three callers:
// render puts it on the drawn root, run_command on a bare div, and command_types reads the action
// types off it. A command added here reaches all three.
gui::Element FileView::with_commands(gui::Element root, WeakEntity<FileView> self) {
    return std::move(root)
        .on_action<editor::Search>([self](const editor::Search&, gui::Window& window, App& app) {
            // The flag is what sets Search apart from Replace: false here, true in the next
            // listener. Both pass the window on, which is why neither goes through on().
            self.update_if_live(app, [&](FileView& v, Cx& cx) { v.open_find_bar(false, &window, cx); });
        })
        .on_action<editor::Replace>([self](const editor::Replace&, gui::Window& window, App& app) {
            self.update_if_live(app, [&](FileView& v, Cx& cx) { v.open_find_bar(true, &window, cx); });
        })
        .on_action<files::SaveFile>([self](const files::SaveFile&, gui::Window&, App& app) {
            self.update_if_live(app, [](FileView& v, Cx& cx) {
                // The result is tested first, as a save need not give a task. Nothing here holds
                // the task once the listener returns, so it is detached to finish by itself.
                if (auto task = v.save(true, cx)) task->detach();
            });
        })
        .on_action<files::ToggleBlame>([self](const files::ToggleBlame&, gui::Window&, App& app) {
            self.update_if_live(app, [](FileView& v, Cx& cx) { v.toggle_blame(cx); });
        })
        .on_action<files::CopyFilePath>(on(self, [](FileView& v, Cx& cx) { v.copy_path(cx.app()); }))
        .on_action<files::CopyFileRelativePath>(on(self, [](FileView& v, Cx& cx) { v.copy_relative_path(cx.app()); }))
        .on_action<files::CopyReference>(on(self, [](FileView& v, Cx& cx) { v.copy_reference(cx.app()); }))
        .on_action<files::CopyAsMarkdown>(on(self, [](FileView& v, Cx& cx) { v.copy_as_markdown(cx.app()); }))
        .on_action<files::CopyLinkToLines>(on(self, [](FileView& v, Cx& cx) { v.copy_line_link(cx); }))
        .on_action<files::ExplainSelection>(
            on(self, [](FileView& v, Cx& cx) { v.request_selection(SelectionIntent::Explain, cx); }))
        .on_action<files::FindBugsInSelection>(
            on(self, [](FileView& v, Cx& cx) { v.request_selection(SelectionIntent::FindBugs, cx); }))
        .on_action<files::WriteTestsForSelection>(
            on(self, [](FileView& v, Cx& cx) { v.request_selection(SelectionIntent::WriteTests, cx); }))
        .on_action<files::AskAboutSelection>(
            on(self, [](FileView& v, Cx& cx) { v.request_selection(SelectionIntent::Ask, cx); }))
        .on_action<files::WhyIsThisHere>(on(self, [](FileView& v, Cx& cx) { v.why_is_this_here(cx); }))
        .on_action<files::RevealInFiles>(on(self, [](FileView& v, Cx& cx) { v.reveal_in_files(cx); }))
        .on_action<files::DeleteWordLeft>(on(self, [](FileView& v, Cx& cx) { v.delete_word(true, cx); }))
        .on_action<files::DeleteWordRight>(on(self, [](FileView& v, Cx& cx) { v.delete_word(false, cx); }))
        .on_action<files::ToggleComment>(line_command(self, FileView::LineCommand::ToggleComment))
        .on_action<files::MoveLineUp>(line_command(self, FileView::LineCommand::MoveUp))
        .on_action<files::MoveLineDown>(line_command(self, FileView::LineCommand::MoveDown))
        .on_action<files::CopyLineUp>(line_command(self, FileView::LineCommand::CopyUp))
        .on_action<files::CopyLineDown>(line_command(self, FileView::LineCommand::CopyDown))
        .on_action<files::DeleteLine>(line_command(self, FileView::LineCommand::Delete))
        .on_action<files::InsertLineAbove>(line_command(self, FileView::LineCommand::InsertAbove))
        .on_action<files::InsertLineBelow>(line_command(self, FileView::LineCommand::InsertBelow))
        .on_action<files::RevealFile>([self](const files::RevealFile&, gui::Window&, App& app) {
            // Only the path is read, so the handle is upgraded and the document read without
            // opening an update on it.
            if (auto doc = self.upgrade()) ui::reveal_path(app, doc.read(app).path());
        })
        .on_action<files::GoToLine>([self](const files::GoToLine&, gui::Window& window, App& app) {
            self.update_if_live(app, [&](FileView& v, Cx& cx) { v.open_go_to_line_prompt(window, cx); });
        })
        .on_action<files::RenameSymbol>(on(self, [](FileView& v, Cx& cx) { v.rename_symbol(cx); }))
        .on_action<files::ShowOutline>(on(self, [](FileView& v, Cx& cx) { v.show_outline(cx); }))
        .on_action<files::FindReferences>(on(self, [](FileView& v, Cx& cx) { v.find_references(cx); }))
        .on_action<files::SelectNextOccurrence>(
            [self](const files::SelectNextOccurrence&, gui::Window& window, App& app) {
                self.update_if_live(app, [&](FileView& v, Cx& cx) { v.select_next_occurrence(window, cx); });
            });
}

bool FileView::run_command(const WeakEntity<FileView>& self, const gui::AnyAction& action, gui::Window& window) {
    // Sends the action straight to a bare div that carries the same listeners as the drawn
    // document, so a command run from code does what its key would do. The result is whatever the
    // dispatch reports.
    return window.dispatch_action_to(with_commands(gui::div(), self), action);
}

// The empty handle is enough because the listeners are never called here; only the types they were
// registered for are read. The answer cannot drift from with_commands.
std::vector<gui::ActionTypeId> FileView::command_types() { return with_commands(gui::div(), {}).action_types(); }

gui::Element FileView::render(gui::Window& window, Cx& cx) {
    m_window = window.weak_handle();
    // The focus observer: leaving the editor may save.
    const bool focused = shows_text() && m_editor.read(cx.app()).focus_handle().is_focused(window);
    // Acts on the step from focused to not focused, so frames of true, true, false, false give one
    // call. Text that stops being shown counts as losing the focus too, since focused is false
    // without it.
    if (m_editor_focused && !focused) {
        // Put off until this render is over, because editor_blurred may save and so change the
        // document while it is being drawn. The handle is weak since the document may be closed by
        // then.
        cx.defer([weak = cx.weak_entity()](App& app) {
            weak.update_if_live(app, [](FileView& v, Cx& cx) { v.editor_blurred(cx); });
        });
    }
    // Stored after the comparison above, which needs the value of the frame before.
    m_editor_focused = focused;
    const WeakEntity<FileView> self = cx.weak_entity();
    gui::Element root = gui::div();
    // Told after the layout of each frame until one laid out the opened file.
    if (!m_drawn)
        root.on_layout([self](const QRectF&, gui::Window&, App& app) {
            self.update_if_live(app, [](FileView& v, Cx& vcx) { v.note_drawn(vcx); });
        });
    if (std::optional<gui::Element> bar = header(window, cx)) root = std::move(root).child(std::move(*bar));
    // The listeners go on the root, so commands given in the editor inside it are heard here.
    return with_commands(std::move(root).id("document").key_context(key_context_name), self)
        .flex_col()
        .size_full()
        .min_h(gui::px(0))
        .bg(kit::color(cx.app(), "background"))
        .child(notices(cx))
        .child(gui::div().flex_1().basis(gui::px(0)).min_h(gui::px(0)).flex_col().child(body(window, cx)))
        .when(shows_text() && !shows_rendering_alone(), [&](gui::Element& e) {
            // The banner is added first and so lies between the editor and the status bar. Both
            // are left out when the rendering stands alone, as they speak of an editor that is not
            // on screen; with text and rendering side by side they stay.
            if (std::optional<gui::Element> banner = server_offer_banner(window, cx)) e.child(std::move(*banner));
            e.child(status_bar(window, cx));
        });
}

}  // namespace documents
