// A document's rendered view: the view modes, the rendering fed from the
// editor, and what comes back from it (its edits and its links).

#include <QUrl>

#include "base/log.h"
#include "documents/actions.h"
#include "documents/file_view/file_view.h"
#include "editor/editor_actions.h"
#include "gui/services.h"
#include "gui/view.h"
#include "kit/button.h"
#include "kit/menu.h"
#include "kit/tabs.h"
#include "kit/theme.h"
#include "preview/link_path.h"
#include "ui/links.h"

namespace documents {

namespace fs = std::filesystem;
using preview::ViewMode;
using runtime::App;
using runtime::Task;
using runtime::WeakEntity;
using Cx = FileView::Cx;

// True for any mode other than Source, so for the rendering alone and for the rendering beside the
// text. It says what the mode asks for, not that the preview entity exists; text_body tests for
// that separately.
bool FileView::shows_rendering() const {
    return shows_text() && m_view_mode != ViewMode::Source && m_preview_kind.is_text_format();
}

// Holds under the same conditions as shows_rendering. body asks it before showing blame, so a
// rendering mode wins over the blame list.
bool FileView::in_rendering_mode() const {
    return shows_text() && m_view_mode != ViewMode::Source && m_preview_kind.is_text_format();
}

// Picks out the one mode in which the editor is not drawn; render uses it to leave out the status
// bar and the server banner.
bool FileView::shows_rendering_alone() const { return in_rendering_mode() && m_view_mode == ViewMode::Preview; }

// The mode is first remembered for the kind of file, and shown only if that succeeds. On false the
// view stays as it was. True also comes back when the mode was already the one shown, since
// show_view_mode then simply returns.
bool FileView::set_view_mode(ViewMode mode, Cx& cx) {
    if (!preview::remember_view_mode(m_preview_kind, mode)) return false;
    show_view_mode(mode, cx);
    return true;
}

void FileView::show_view_mode(ViewMode mode, Cx& cx) {
    // Choosing the current mode again costs neither a copy of the text nor a redraw.
    if (m_view_mode == mode) return;
    // Must be set before update_rendered_view, which reads it through shows_rendering and would
    // otherwise decide by the old mode. Leaving Source would then show a rendering that was never
    // filled.
    m_view_mode = mode;
    update_rendered_view(cx);
    cx.notify();
}

// Makes the preview the first time a rendering is wanted and from then on only hands it new text.
// In Source mode it does nothing, so a preview made earlier may fall behind the editor;
// show_view_mode calls here on the way back and brings it up to date.
void FileView::update_rendered_view(Cx& cx) {
    if (!shows_rendering()) return;
    App& app = cx.app();
    if (!m_text_preview) {
        m_text_preview =
            app.new_entity<TextPreview>([&](TextPreview::Cx& pcx) { return TextPreview(pcx, m_preview_kind, m_path); });
        // Made once, together with the preview, and kept in a member beside it. Subscribing on
        // each update instead would add a listener each time.
        m_text_preview_events =
            cx.subscribe<TextPreviewEvent>(*m_text_preview, [](FileView& v, const TextPreviewEvent& event, Cx& cx) {
                // Edits made in the rendering go back into the document through set_text. What is
                // left is taken to be an OpenRequest: std::get throws on any other alternative, so
                // a new kind of event needs its own test before the else.
                if (const auto* edited = std::get_if<preview_event::TextEdited>(&event)) {
                    v.set_text(edited->text, cx);
                } else {
                    v.open_from_rendering(std::get<preview_event::OpenRequest>(event), cx);
                }
            });
    }
    // Copies the whole text into a new string, so the cost grows with the file; that is why typing
    // goes through schedule_rendering. The preview gets it as shared and const, apart from the
    // editor's own buffer, which may go on changing.
    auto text = std::make_shared<const std::string>(m_editor.read(app).text().to_string());
    m_text_preview->update(app, [&](TextPreview& p, TextPreview::Cx& pcx) { p.set_text(std::move(text), pcx); });
}

// The text is copied once a pause, never once a keystroke.
void FileView::schedule_rendering(Cx& cx) {
    // Without a rendering on screen no timer is started, so typing in Source mode costs nothing
    // here.
    if (!shows_rendering()) return;
    // The new task takes the place of the one held before, so a run of keystrokes leaves one wait
    // in the member and not one for each key.
    m_rendering_task = cx.spawn([](WeakEntity<FileView> weak, App& app) -> Task<void> {
        auto pause = app.timer(rendering_pause);
        co_await std::move(pause);
        // Much can change during the pause: the document may be gone, which the weak handle
        // covers, or the mode may be back at Source, which update_rendered_view checks. Testing
        // the preview leaves making it to the switch of modes.
        weak.update_if_live(app, [](FileView& v, Cx& cx) {
            if (v.m_text_preview) v.update_rendered_view(cx);
        });
    });
}

void FileView::open_from_rendering(const preview_event::OpenRequest& request, Cx& cx) {
    const std::string_view target = request.target;
    // A file beside the document, when it is there; a web or mail link goes
    // to the desktop; anything else (anchors, other schemes, network paths,
    // missing files) does nothing.
    if (std::optional<fs::path> path = preview::existing_link_path(preview::link_base(m_path), target)) {
        // An existing file is dealt with here even when nothing can navigate to it; it is not
        // tried as a web link afterwards.
        if (!m_navigate) return;
        const std::uint32_t line = request.line && *request.line > 0 ? *request.line - 1 : 0;
        // The opener may change the tabs, this document's among them.
        cx.defer([navigate = m_navigate, path = std::move(*path), line](App& app) { (*navigate)(path, line, app); });
        return;
    }
    if (!ui::is_web_link(target)) return;
    const gui::PlatformServices& services = gui::services(cx.app());
    if (!services.desktop) return;
    // The length is passed along because a string_view need not end in a null byte. A failure is
    // only logged, with its causes, and the document stays as it is.
    if (auto opened = services.desktop->open_url(QUrl(QString::fromUtf8(target.data(), qsizetype(target.size()))));
        !opened)
        QM_INFO("opening a link of a rendered file failed: {}", opened.error().with_causes());
}

// The tabs are built in the order of modes, so the index the buttons report is also the index of
// the mode. Anything that reorders or skips a tab has to do the same to modes.
gui::Element FileView::view_mode_switch(gui::Window& window, Cx& cx) const {
    const auto modes = preview::view_modes_for(m_preview_kind);
    std::vector<kit::Tab> tabs;
    std::optional<std::size_t> selected;
    for (std::size_t i = 0; i < modes.size(); ++i) {
        const preview::ViewModeLabel label = preview::view_mode_label(modes[i]);
        // The id is the label in lower case behind a prefix: a label "Preview" gives
        // "view-preview". The cast to unsigned char is needed because std::tolower is undefined
        // for negative values, which a plain char can hold. Changing a label changes the id with
        // it.
        std::string id = "view-";
        for (const char c : label.label) id.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        tabs.push_back(
            kit::Tab{.id = std::move(id), .label = std::string(label.label), .tooltip = std::string(label.tooltip)});
        // Stays empty if the current mode is not among those offered, and then no button is
        // marked.
        if (modes[i] == m_view_mode) selected = i;
    }
    const WeakEntity<FileView> self = cx.weak_entity();
    gui::Element bar = gui::div()
                           .id("view-modes")
                           .flex_row()
                           .flex_none()
                           .items_center()
                           .justify_end()
                           .gap(gui::rem(0.5))
                           .px(gui::rem(0.5))
                           .py(gui::rem(0.25))
                           .border_b(1)
                           .border_color(kit::color(cx.app(), "border"));
    // A single mode leaves nothing to choose, so the buttons are left out, while the bar may still
    // carry the "Open as" menu.
    if (modes.size() > 1) {
        bar = std::move(bar).child(kit::segmented_buttons(
                                       "view-mode", std::move(tabs), selected,
                                       [self, modes](std::size_t i, gui::Window& window, App& app) {
                                           // The listener has its own copy of modes, as it
                                           // outlives this call, and checks the index against that
                                           // copy before using it.
                                           if (i >= modes.size()) return;
                                           self.update_if_live(app, [&](FileView& v, Cx& cx) {
                                               v.set_view_mode(modes[i], cx);
                                               // Once the text shows, typing goes to it, not to the switch.
                                               if (modes[i] != ViewMode::Preview)
                                                   window.focus(v.m_editor.read(cx.app()).focus_handle());
                                           });
                                       },
                                       kit::Size::xsmall())
                                       .render(window, cx.app()));
    }
    // The offers are worked out now and captured as plain values, so the menu, which is built
    // later, agrees with the test that decided to show its button.
    const bool default_app = offers_default_app();
    const bool slides = offers_slides();
    const bool edit = offers_edit();
    if (offers_open_as(m_preview_kind, m_workspace_requests) || edit || slides || default_app) {
        const preview::PreviewKind kind = m_preview_kind;
        const bool requests = m_workspace_requests;
        bar = std::move(bar).child(kit::dropdown_menu(
            "open-as", kit::button(window, "open-as-button").label("Open as").xsmall().ghost(),
            [self, kind, requests, edit, slides, default_app](kit::PopupMenu menu, gui::Window&, auto&) {
                return open_as_menu(std::move(menu).id("open-as-menu"), self, kind, requests, edit, slides,
                                    default_app);
            },
            window, cx.app(), kit::Anchor::TopRight));
    }
    return bar;
}

// Returns the menu as plain data, which editor_menu turns into widgets. An entry without an action
// is a separator. Outside a workspace the list starts at "Go to Definition", and why_offered has
// no effect there. The labels are views, so they must stay literals or other text that outlives
// the list.
std::vector<EditorMenuEntry> editor_menu_entries(bool in_workspace, bool server_has_file, bool why_offered) {
    using gui::AnyAction;
    const EditorMenuEntry separator{.label = {}, .action = std::nullopt};
    std::vector<EditorMenuEntry> entries;
    auto add = [&](std::string_view label, AnyAction action, bool enabled = true) {
        entries.push_back({.label = label, .action = std::move(action), .enabled = enabled});
    };
    if (in_workspace) {
        add("Add to Chat", AnyAction(files::AskAboutSelection{}));
        add("Explain", AnyAction(files::ExplainSelection{}));
        add("Find Bugs", AnyAction(files::FindBugsInSelection{}));
        add("Write Tests", AnyAction(files::WriteTestsForSelection{}));
        if (why_offered) add("Why Is This Here?", AnyAction(files::WhyIsThisHere{}));
        // Added inside the condition, together with the group it closes, so that a menu outside a
        // workspace does not begin with a separator.
        entries.push_back(separator);
    }
    add("Go to Definition", AnyAction(editor::GoToDefinition{}));
    add("Find References", AnyAction(files::FindReferences{}));
    // Without a server that has the file open, this and the code actions are greyed out, not
    // removed. Definition and references stay enabled, since the code index can answer them.
    add("Rename Symbol", AnyAction(files::RenameSymbol{}), server_has_file);
    add("Code Actions", AnyAction(editor::ShowCodeActions{}), server_has_file);
    entries.push_back(separator);
    add("Undo", AnyAction(editor::Undo{}));
    add("Redo", AnyAction(editor::Redo{}));
    entries.push_back(separator);
    add("Cut", AnyAction(editor::Cut{}));
    add("Copy", AnyAction(editor::Copy{}));
    add("Paste", AnyAction(editor::Paste{}));
    add("Copy as Markdown", AnyAction(files::CopyAsMarkdown{}));
    add("Copy Reference (path:lines)", AnyAction(files::CopyReference{}));
    if (in_workspace) add("Copy Link to Lines", AnyAction(files::CopyLinkToLines{}));
    entries.push_back(separator);
    add("Find", AnyAction(editor::Search{}));
    add("Replace", AnyAction(editor::Replace{}));
    add("Select All", AnyAction(editor::SelectAll{}));
    if (in_workspace) {
        entries.push_back(separator);
        add("Copy Path", AnyAction(files::CopyFilePath{}));
        add("Copy Relative Path", AnyAction(files::CopyFileRelativePath{}));
        add("Show in File Manager", AnyAction(files::RevealFile{}));
        add("Reveal in Files", AnyAction(files::RevealInFiles{}));
    }
    return entries;
}

kit::PopupMenu FileView::editor_menu(kit::PopupMenu menu, gui::FocusHandle editor, bool in_workspace,
                                     bool server_has_file) {
    menu.id("editor-menu");
    // The entries are taken by reference to non-const so that each action can be moved into the
    // menu; the list is a temporary that lives until the loop ends.
    for (EditorMenuEntry& entry : editor_menu_entries(in_workspace, server_has_file, why_is_this_here_enabled())) {
        if (!entry.action) {
            menu.separator();
            continue;
        }
        // The editor's own commands answer only where it has the focus; the
        // document's are heard from there as well.
        menu.item({.label = std::string(entry.label),
                   .disabled = !entry.enabled,
                   .action = std::move(entry.action),
                   .on_click = [editor](gui::Window& window, App&) { window.focus(editor); }});
    }
    return menu;
}

gui::Element FileView::editor_with_menu(gui::Window& window, Cx& cx) const {
    const gui::FocusHandle editor = m_editor.read(cx.app()).focus_handle();
    const bool in_workspace = m_workspace_requests;
    // False without language servers or when the file is not open with them. It is read at each
    // drawing, so the menu shows the state as last drawn.
    const bool server_has_file = m_language_servers && m_language_servers->is_open(m_path);
    gui::Element area = kit::context_menu(
        "editor-context-menu", gui::view(m_editor),
        [editor, in_workspace, server_has_file](kit::PopupMenu menu, gui::Window&, auto&) {
            return editor_menu(std::move(menu), editor, in_workspace, server_has_file);
        },
        window, cx.app(), editor);
    return std::move(area).size_full();
}

// Builds the source column in every case and then settles on one of three layouts: the source
// alone, the rendering alone, or the two side by side. The find bar belongs to the source column,
// so it goes away with it.
gui::Element FileView::text_body(gui::Window& window, Cx& cx) const {
    gui::Element source =
        gui::div()
            .id("document-source")
            .flex_1()
            .flex_col()
            .min_w(gui::px(0))
            .min_h(gui::px(0))
            .when(m_find_bar.visible(), [&](gui::Element& e) { e.child(find_bar_element(window, cx)); })
            .child(gui::div()
                       .flex_1()
                       .min_h(gui::px(0))
                       .when(m_preview_kind == preview::Kind::Markdown,
                             [&](gui::Element& e) {
                                 // Listens in the capture phase, so the document sees the action
                                 // before the editor inside does.
                                 e.capture_action<ContinueList>([self = cx.weak_entity()](const ContinueList&,
                                                                                          gui::ActionEvent& event,
                                                                                          gui::Window& w, App& app) {
                                     self.update_if_live(app, [&](FileView& v, Cx& cx) {
                                         // Stopped only when a list was really continued.
                                         // Otherwise the action travels on and is handled as if
                                         // this listener were not there.
                                         if (v.continue_markdown_list(w, cx)) event.stop_propagation();
                                     });
                                 });
                             })
                       .child(editor_with_menu(window, cx)));
    gui::Element shown = gui::div().id("document-text").flex_1().flex_col().min_h(gui::px(0));
    if (preview::view_modes_for(m_preview_kind).size() > 1 || offers_open_as(m_preview_kind, m_workspace_requests) ||
        offers_edit() || offers_slides())
        shown = std::move(shown).child(view_mode_switch(window, cx));
    // A mode may ask for a rendering before the preview has been made. The source is shown then,
    // and the code below can rely on the preview being there.
    if (!shows_rendering() || !m_text_preview) return std::move(shown).child(std::move(source));
    gui::Element rendering = gui::div()
                                 .id("document-rendering")
                                 .flex_1()
                                 .min_w(gui::px(0))
                                 .min_h(gui::px(0))
                                 .child(gui::view(*m_text_preview));
    if (m_view_mode == ViewMode::Preview) return std::move(shown).child(std::move(rendering));
    // Both halves grow equally and may shrink to zero width, so a long line in one does not push
    // the other aside. The dividing line is the right border of the source.
    return std::move(shown).child(gui::div()
                                      .flex_row()
                                      .flex_1()
                                      .min_h(gui::px(0))
                                      .child(std::move(source).border_r(1).border_color(kit::color(cx.app(), "border")))
                                      .child(std::move(rendering)));
}

}  // namespace documents
