// What a document hands to the rest of the workspace about its file: the
// "Open as" requests, and the problems its language server reported.

#include "documents/file_view.h"
#include "lsp/paths.h"

namespace documents {

using preview::Kind;
using runtime::App;
using runtime::WeakEntity;
using Cx = FileView::Cx;

namespace {

// Shared by the menu, the test for having a menu and the action itself, so the three agree on
// which kinds can be edited this way.
bool edits_in_companion(preview::PreviewKind kind) { return kind == Kind::Image || kind == Kind::Video; }

}  // namespace

// Severities follow the Language Server Protocol, where 1 is an error and 2 a warning; other
// values are not counted. Severities 1, 2, 2 and 4 plus an entry without one give one error and
// two warnings.
DiagnosticCounts count_diagnostics(const std::vector<base::Json>& diagnostics) {
    DiagnosticCounts counts;
    for (const base::Json& diagnostic : diagnostics) {
        // The tests run left to right, so the key is looked up only in an object that has it. A
        // malformed entry is skipped and the rest still count.
        if (!diagnostic.is_object() || !diagnostic.contains("severity") || !diagnostic["severity"].is_number())
            continue;
        const double severity = diagnostic["severity"].get<double>();
        if (severity == 1) ++counts.errors;
        if (severity == 2) ++counts.warnings;
    }
    return counts;
}

// True exactly when open_as_menu would add an item; a kind added to one must be added to the
// other, or an empty menu could be offered.
bool FileView::offers_open_as(preview::PreviewKind kind, bool workspace_requests) {
    return (kind == Kind::Html && workspace_requests) || edits_in_companion(kind);
}

// The items hold the view weakly, so a menu left open does not keep a closed document alive and a
// late click does nothing.
kit::PopupMenu FileView::open_as_menu(kit::PopupMenu menu, WeakEntity<FileView> view, preview::PreviewKind kind,
                                      bool workspace_requests) {
    if (kind == Kind::Html && workspace_requests) {
        menu.item({.label = "Open in Browser",
                   .id = "html-browser",
                   .icon = QString("icons/globe.svg"),
                   .on_click = [view](gui::Window&, App& app) {
                       view.update_if_live(app, [](FileView& v, Cx& cx) { v.open_in_browser(cx); });
                   }});
    }
    if (edits_in_companion(kind)) {
        menu.item({.label = "Edit",
                   .id = "edit-image",
                   .icon = QString("icons/pencil.svg"),
                   .on_click = [view](gui::Window&, App& app) {
                       view.update_if_live(app, [](FileView& v, Cx& cx) { v.open_in_companion(cx); });
                   }});
    }
    return menu;
}

void FileView::open_in_browser(Cx& cx) {
    // The menu's condition is tested again on the view as it is at the click, not as it was when
    // the menu was built.
    if (m_preview_kind != Kind::Html || !m_workspace_requests) return;
    cx.emit(FileViewEvent(event::OpenInBrowser{m_path}));
}

void FileView::open_in_companion(Cx& cx) {
    if (!edits_in_companion(m_preview_kind)) return;
    cx.emit(FileViewEvent(event::OpenInCompanion{m_path}));
}

// Looked for once a document, in the background: finding programs may wait
// for the login shell's environment.
void FileView::look_for_server_offer(Cx& cx) {
    if (!m_find_program || m_server_offer || m_offer_task.is_pending()) return;
    m_offer_task =
        cx.spawn([path = m_path, find = m_find_program](WeakEntity<FileView> weak, App& app) -> runtime::Task<void> {
            auto job = app.background().spawn([path, find] { return server_offer_for(path, *find); });
            std::optional<ServerOffer> offer = co_await std::move(job);
            // Asked after the wait, because the same server may have been accepted or dismissed in
            // another document meanwhile.
            if (!offer || server_offered(offer->name)) co_return;
            weak.update_if_live(app, [&](FileView& v, Cx& cx) {
                v.m_server_offer = std::move(offer);
                v.m_server_offer_shown = true;
                cx.notify();
            });
        });
}

void FileView::accept_server_offer(Cx& cx) {
    if (!server_offer_shown()) return;
    // Marking the name keeps later searches from offering this server again. The offer itself
    // stays in m_server_offer, so toggle_server_offer can still bring it back.
    mark_server_offered(m_server_offer->name);
    m_server_offer_shown = false;
    cx.emit(FileViewEvent(event::InstallServer{.name = m_server_offer->name, .command = m_server_offer->command}));
    cx.notify();
}

void FileView::dismiss_server_offer(Cx& cx) {
    if (!server_offer_shown()) return;
    mark_server_offered(m_server_offer->name);
    m_server_offer_shown = false;
    cx.notify();
}

// Works on a hidden offer too, unlike accepting and dismissing, and leaves the server unmarked.
void FileView::toggle_server_offer(Cx& cx) {
    if (!m_server_offer) return;
    m_server_offer_shown = !m_server_offer_shown;
    cx.notify();
}

void FileView::follow_diagnostics(const runtime::Entity<lsp::LspManager>& manager, Cx& cx) {
    auto weak_manager = manager.downgrade();
    m_language_server = weak_manager;
    // Holds the manager weakly, since the subscription stored in the view would otherwise keep it
    // alive. Equal counts end here without a redraw.
    const auto refresh = [weak_manager](FileView& v, Cx& cx) {
        auto strong = weak_manager.upgrade();
        if (!strong) return;
        const DiagnosticCounts counts = count_diagnostics(strong.read(cx.app()).diagnostics_for(v.m_path));
        if (counts == v.m_diagnostic_counts) return;
        v.m_diagnostic_counts = counts;
        cx.notify();
    };
    m_diagnostics = cx.subscribe<lsp::LspEvent>(manager, [refresh](FileView& v, const lsp::LspEvent& event, Cx& cx) {
        const auto* changed = std::get_if<lsp::DiagnosticsChanged>(&event);
        // Other manager events redraw the view without a recount.
        if (!changed) {
            cx.notify();
            return;
        }
        if (lsp::same_path(changed->path, v.m_path)) refresh(v, cx);
    });
    // Picks up diagnostics reported before the subscription existed, for which no event will come.
    refresh(*this, cx);
}

}  // namespace documents
