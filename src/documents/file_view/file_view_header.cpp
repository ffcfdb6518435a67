// The bar over a document in a workspace: where the file is, the blame
// notice, the Blame button while blame is on and the "More for this file"
// menu.

#include <fmt/format.h>

#include "base/text.h"
#include "documents/file_view/file_view.h"
#include "kit/button.h"
#include "kit/menu.h"
#include "kit/theme.h"
#include "ui/file_icons.h"

namespace documents {

using runtime::App;
using runtime::WeakEntity;
using Cx = FileView::Cx;

namespace {

// Every part of the path but the last ends with a separator; the last
// carries the file's icon.
gui::Element breadcrumbs(std::string_view path, const std::optional<std::string>& notice, const App& app) {
    // Growing from a zero basis with no minimum width lets the row become narrower than its parts.
    // A long path is then cut off inside the row instead of pushing the header's buttons out.
    gui::Element row = gui::div()
                           .id("breadcrumbs")
                           .flex_row()
                           .items_center()
                           .grow()
                           .basis(gui::px(0))
                           .min_w(gui::px(0))
                           .overflow_hidden()
                           .gap(gui::rem(0.25));
    std::size_t start = 0;
    std::size_t index = 0;
    // Takes one part per turn. For "src/a.cpp" the first turn finds the slash at 3, adds "src" and
    // sets start to 4; the second finds none, adds "a.cpp" and ends. A path without a slash gives
    // one part, and an empty path one empty part.
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::string_view part = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
        // The running number keeps the ids distinct even when two folders of the path share a
        // name.
        gui::Element segment = gui::div()
                                   .id(fmt::format("breadcrumb-{}", index++))
                                   .flex_row()
                                   .flex_none()
                                   .items_center()
                                   .gap(gui::rem(0.25));
        // The last part ends the loop. The icon is chosen from the whole path, not just from this
        // part.
        if (slash == std::string_view::npos) {
            segment = std::move(segment)
                          .child(ui::file_icon(path, 14))
                          .child(gui::div().text_color(kit::color(app, "foreground")).child(std::string(part)));
            row = std::move(row).child(std::move(segment));
            break;
        }
        segment = std::move(segment).child(std::string(part)).child(gui::div().opacity(0.5f).child("›"));
        row = std::move(row).child(std::move(segment));
        // After a trailing slash start equals the path's length, which find and substr both
        // accept; the last part is then empty.
        start = slash + 1;
    }
    // The path's parts don't shrink, but the notice may, so in a narrow bar the notice is
    // shortened first.
    if (notice) row = std::move(row).child(gui::div().id("blame-notice").min_w(gui::px(0)).truncate().child(*notice));
    return row;
}

// The menu's counterpart of a click handler: it holds the view weakly and copies the operation, so
// an item chosen after the view is gone does nothing.
template <class F>
kit::MenuHandler on_view(WeakEntity<FileView> view, F operation) {
    return [view, operation](gui::Window& window, App& app) {
        view.update_if_live(app, [&](FileView& v, Cx& cx) { operation(v, window, cx); });
    };
}

}  // namespace

// Fills the menu from the values it is given and reads nothing from a view. The view is reached
// only through the weak handle, when an item is chosen.
kit::PopupMenu FileView::build_file_more_menu(kit::PopupMenu menu, WeakEntity<FileView> view,
                                              FileMoreMenuValues values) {
    menu.id("menu:file-more");
    menu.item({.label = "Find in this file",
               .id = "file-more-find",
               .icon = "icons/search.svg",
               .on_click = on_view(view, [](FileView& v, gui::Window& w, Cx& cx) { v.open_find_bar(false, &w, cx); })});
    // Both items are left out, not greyed, when the caller found no code intelligence for the
    // file.
    if (values.has_code_intel) {
        menu.item({.label = "Symbols in this file",
                   .id = "file-more-symbols",
                   .icon = "icons/menu.svg",
                   .on_click = on_view(view, [](FileView& v, gui::Window&, Cx& cx) { v.show_outline(cx); })});
        menu.item({.label = "Uses of the symbol at the cursor",
                   .id = "file-more-uses",
                   .icon = "icons/crosshair.svg",
                   .on_click = on_view(view, [](FileView& v, gui::Window&, Cx& cx) { v.find_references(cx); })});
    }
    if (values.ask_enabled) {
        menu.separator();
        menu.label("Ask the agent about the selection");
        struct Ask {
            const char* label;
            const char* id;
            SelectionIntent intent;
        };
        // The four requests differ only in label, id and intent, so one loop makes them and each
        // ends in request_selection.
        for (const Ask& ask :
             {Ask{"Explain", "file-more-explain", SelectionIntent::Explain},
              Ask{"Find bugs", "file-more-find-bugs", SelectionIntent::FindBugs},
              Ask{"Write tests", "file-more-write-tests", SelectionIntent::WriteTests},
              Ask{"Add to the chat and ask your own question", "file-more-ask", SelectionIntent::Ask}}) {
            // The intent is copied into the handler, because the loop's ask is gone long before
            // the item is chosen.
            menu.item({.label = ask.label,
                       .id = ask.id,
                       .icon = "icons/sparkles.svg",
                       .on_click = on_view(view, [intent = ask.intent](FileView& v, gui::Window&, Cx& cx) {
                           v.request_selection(intent, cx);
                       })});
        }
    }
    menu.separator();
    // One item serves both directions: the label follows the value passed in, and the action is
    // the same toggle.
    menu.item({.label = values.blame_shown ? "Hide blame" : "Show blame (who changed each line)",
               .id = "file-more-blame",
               .icon = "icons/git-branch.svg",
               .on_click = on_view(view, [](FileView& v, gui::Window&, Cx& cx) { v.toggle_blame(cx); })});
    return menu;
}

// Gives no bar at all when asking is off. Past that check m_ask_enabled is true, so the menu built
// from here includes the group of requests to the agent.
std::optional<gui::Element> FileView::header(gui::Window& window, Cx& cx) const {
    // Outside a workspace only the open-as buttons and the mode switch
    // belong in a bar, and a file has none of them yet.
    if (!m_ask_enabled) return std::nullopt;
    const App& app = cx.app();
    const WeakEntity<FileView> self = cx.weak_entity();
    gui::Element bar = gui::div()
                           .id("file-header")
                           .flex_row()
                           .flex_none()
                           .items_center()
                           .h(gui::rem(2))
                           .px(gui::rem(0.75))
                           .gap(gui::rem(0.25))
                           .overflow_hidden()
                           .border_b(1)
                           .border_color(kit::color(app, "border"))
                           .text_size(gui::rem(0.75))
                           .text_color(kit::color(app, "muted.foreground"))
                           .child(breadcrumbs(identifying_path(), m_blame_notice, app));
    // The button is drawn only while blame is shown, so its toggle turns blame off.
    if (m_blame_shown)
        bar = std::move(bar).child(kit::button(window, "hide-blame")
                                       .icon("icons/git-branch.svg")
                                       .label("Blame")
                                       .tooltip("Hide blame")
                                       .ghost()
                                       .xsmall()
                                       .on_click([self](const gui::ClickEvent&, gui::Window&, App& app) {
                                           self.update_if_live(app, [](FileView& v, Cx& cx) { v.toggle_blame(cx); });
                                       }));
    // The menu's items work on the text in the editor, so it is offered only when text is shown
    // and not a rendering by itself.
    if (shows_text() && !shows_rendering_alone()) {
        // The language servers may be absent, so the pointer is tested before it is asked whether
        // this file is open.
        const FileMoreMenuValues values{
            .has_code_intel = m_language_servers && m_language_servers->is_open(m_path),
            .ask_enabled = m_ask_enabled,
            .blame_shown = m_blame_shown,
        };
        // The builder keeps copies of the weak handle and of the values, not references into this
        // drawing. The menu therefore shows what held when the header was drawn.
        bar = std::move(bar).child(kit::dropdown_menu(
            "file-more",
            kit::icon_button(window, "file-more", "icons/ellipsis.svg")
                .xsmall()
                .tooltip("Find, symbols, ask the agent, blame")
                .build()
                .label("More for this file"),
            [self, values](kit::PopupMenu menu, gui::Window&, auto&) {
                return build_file_more_menu(std::move(menu), self, values);
            },
            window, cx.app()));
    }
    return bar;
}

}  // namespace documents
