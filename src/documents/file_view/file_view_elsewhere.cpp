// What a document hands to the rest of the workspace about its file: the
// "Open as" requests, and the problems its language server reported.

#include <algorithm>
#include <chrono>

#include <QUrl>

#include "documents/file_view/file_view.h"
#include "files/file_ops.h"
#include "gui/services.h"
#include "kit/notification.h"
#include "lsp/paths.h"
#include "ui/links.h"

namespace documents {

using preview::Kind;
using runtime::App;
using runtime::WeakEntity;
using Cx = FileView::Cx;

namespace {

// Offers ways to open the document's file elsewhere and keeps its ties to a language server. The
// menu's entries call back into the document, whose handlers check again before they emit an event
// or ask the desktop. sync_language hands the text to the servers and, when none has the file
// open, decides whether to show an offer to install one. Accepting it starts a watch that leads
// through retry_language back to sync_language once the program is found. follow_diagnostics keeps
// the error and warning counts in step with the manager's events.
bool edits_in_companion(preview::PreviewKind kind) { return kind == Kind::Image || kind == Kind::Video; }

}  // namespace

DiagnosticCounts count_diagnostics(const std::vector<base::Json>& diagnostics) {
    DiagnosticCounts counts;
    for (const base::Json& diagnostic : diagnostics) {
        // An entry without a numeric severity is counted as neither an error nor a warning.
        if (!diagnostic.is_object() || !diagnostic.contains("severity") || !diagnostic["severity"].is_number())
            continue;
        // In the language server protocol 1 is an error and 2 a warning; information and hints are
        // left out. Reading a double accepts the number however the JSON stored it.
        const double severity = diagnostic["severity"].get<double>();
        if (severity == 1) ++counts.errors;
        if (severity == 2) ++counts.warnings;
    }
    return counts;
}

bool FileView::offers_open_as(preview::PreviewKind kind, bool workspace_requests) {
    // A page needs the workspace because opening it in the browser is an event sent there. Images
    // and videos are offered without that condition.
    return (kind == Kind::Html && workspace_requests) || edits_in_companion(kind);
}

bool FileView::offers_edit() const { return edits_in_companion(m_preview_kind) || files::is_studio_picture(m_path); }

bool FileView::offers_default_app() const {
    // Both must hold: the content is shown as a preview, and ui::safe_to_open accepts the path.
    return std::holds_alternative<content::Preview>(m_content) && ui::safe_to_open(m_path);
}

kit::PopupMenu FileView::open_as_menu(kit::PopupMenu menu, WeakEntity<FileView> view, preview::PreviewKind kind,
                                      bool workspace_requests, bool edit, bool slides, bool default_app) {
    // Only this entry is decided here; the caller works out the flags for the others. Every entry
    // holds the document weakly, so a click after it has closed does nothing.
    if (kind == Kind::Html && workspace_requests) {
        menu.item({.label = "Open in Browser",
                   .id = "html-browser",
                   .icon = QString("icons/globe.svg"),
                   .on_click = [view](gui::Window&, App& app) {
                       view.update_if_live(app, [](FileView& v, Cx& cx) { v.open_in_browser(cx); });
                   }});
    }
    if (edit) {
        menu.item({.label = "Edit",
                   .id = "edit-image",
                   .icon = QString("icons/sliders-horizontal.svg"),
                   .on_click = [view](gui::Window&, App& app) {
                       view.update_if_live(app, [](FileView& v, Cx& cx) { v.open_in_companion(cx); });
                   }});
    }
    if (slides) {
        menu.item({.label = "Open as Slides",
                   .id = "open-as-slides",
                   .icon = QString("icons/presentation.svg"),
                   .on_click = [view](gui::Window&, App& app) {
                       view.update_if_live(app, [](FileView& v, Cx& cx) { v.open_as_slides(cx); });
                   }});
    }
    if (default_app) {
        menu.item({.label = "Open in Default App",
                   .id = "open-default-app",
                   .icon = QString("icons/external-link.svg"),
                   .on_click = [view](gui::Window& w, App& app) {
                       view.update_if_live(app, [&](FileView& v, Cx& cx) { v.open_with_default_app(w, cx); });
                   }});
    }
    return menu;
}

void FileView::open_with_default_app(gui::Window& window, Cx& cx) {
    // Asked again at the click, since the menu's flag dates from when the menu was built.
    if (!offers_default_app()) return;
    const auto& services = gui::services(cx.app());
    if (!services.desktop) return;
    // fromLocalFile takes the path literally, so a "#" or "%" in a file name is not read as part
    // of the URL's syntax.
    auto opened = services.desktop->open_url(QUrl::fromLocalFile(QString::fromStdString(m_path.native())));
    if (!opened)
        kit::notify(window,
                    kit::Notification{.message = opened.error().message(), .kind = gui::NotificationKind::Error});
}

void FileView::open_in_browser(Cx& cx) {
    if (m_preview_kind != Kind::Html || !m_workspace_requests) return;
    cx.emit(FileViewEvent(event::OpenInBrowser{m_path}));
}

void FileView::open_in_companion(Cx& cx) {
    if (!offers_edit()) return;
    cx.emit(FileViewEvent(event::OpenInCompanion{m_path}));
}

bool FileView::offers_slides() const { return files::is_slides_source(m_path); }

void FileView::open_as_slides(Cx& cx) {
    if (!offers_slides()) return;
    // The same event as for editing. It carries the path alone and does not say that slides were
    // asked for.
    cx.emit(FileViewEvent(event::OpenInCompanion{m_path}));
}

bool FileView::open_other_file(const editor::Location& place, Cx& cx) {
    // False leaves the place to the caller: it names no file, there is no way to navigate, or, by
    // the test below, it lies in this document.
    if (place.path.empty() || !m_navigate) return false;
    const std::filesystem::path target(place.path);
    if (lsp::same_path(target, m_path)) return false;
    // After the editor's update that asked: the opener may read this document.
    cx.defer([navigate = m_navigate, target, line = place.line](App& app) { (*navigate)(target, line, app); });
    // The opening is only scheduled at this point and has not yet happened.
    return true;
}

void FileView::sync_language(std::string_view text, Cx& cx) {
    // Hidden first, so that each early return below leaves no old offer on show.
    m_server_offer_shown = false;
    if (!m_language_servers) return;
    m_language_servers->did_open(m_path, text);
    // Asked after did_open, because only then does it tell whether a server has the file. If one
    // does, no offer is needed.
    if (m_language_servers->is_open(m_path)) return;
    const std::optional<ServerOffer> offer = offer_for_path(m_path);
    if (!offer) return;
    const auto since_1970 =
        std::chrono::duration_cast<std::chrono::milliseconds>(cx.app().system_now().time_since_epoch());
    // A clock set before 1970 would give a negative time, which is raised to 0.
    const std::int64_t now_ms = std::max<std::int64_t>(since_1970.count(), 0);
    m_server_offer_shown =
        OfferedServers::process().decide(*offer, m_path, now_ms, m_store ? &*m_store : nullptr, cx.app());
}

std::optional<ServerOffer> FileView::server_offer(const App& app) const {
    // This tells whether there is an offer, not whether it is on show. m_server_offer_shown holds
    // the latter, so a hidden offer can be opened again.
    if (!m_language_servers || server_status(app)) return std::nullopt;
    return offer_for_path(m_path);
}

void FileView::install_server(const ServerOffer& offer, Cx& cx) {
    // The answer is noted for the process under the server's name, not in this document alone.
    OfferedServers::process().note_answered(offer.name);
    m_server_offer_shown = false;
    cx.emit(FileViewEvent(event::InstallServer{.name = offer.name, .command = offer.command}));
    // The install runs in a terminal the document knows nothing of: the
    // server's program appearing is the only sign that it finished.
    std::shared_ptr<const lsp::ProgramFinder> find = m_find_program;
    // Shared, because the watch and each background lookup hold the finder too.
    if (!find) find = std::make_shared<const lsp::ProgramFinder>(lsp::login_program_finder());
    // Kept by the document, so a second install replaces the watch of the first.
    m_install_watch = cx.spawn([path = m_path, find](WeakEntity<FileView> weak, App& app) -> runtime::Task<void> {
        // Each round waits before it looks, and the number of rounds is limited. If the program
        // never appears, the watch ends without a message.
        for (int check = 0; check < install_watch_checks; ++check) {
            auto pause = app.timer(install_watch_pause);
            co_await std::move(pause);
            // The lookup runs in the background so that it does not hold up the app between
            // pauses.
            auto job = app.background().spawn([path, find] { return lsp::find_server(path, *find).has_value(); });
            if (!co_await std::move(job)) continue;
            weak.update_if_live(app, [](FileView& v, Cx& cx) { v.retry_language(cx); });
            co_return;
        }
    });
    cx.notify();
}

void FileView::decline_server(std::string_view name, Cx& cx) {
    // Counts as an answer just as installing does, but sends no event and starts no watch.
    OfferedServers::process().note_answered(name);
    m_server_offer_shown = false;
    cx.notify();
}

void FileView::toggle_server_offer(Cx& cx) {
    // Only shows or hides the offer; it is not noted as answered.
    m_server_offer_shown = !m_server_offer_shown;
    cx.notify();
}

void FileView::retry_language(Cx& cx) {
    if (!shows_text()) return;
    // Hands over the text as it stands now, which may have changed since the first attempt.
    sync_language(m_editor.read(cx.app()).text().to_string(), cx);
    cx.notify();
}

void FileView::follow_diagnostics(const runtime::Entity<lsp::LspManager>& manager, Cx& cx) {
    // The closure below is kept in the document's subscription, so a strong handle there would
    // keep the manager alive.
    auto weak_manager = manager.downgrade();
    m_language_server = weak_manager;
    const auto refresh = [weak_manager](FileView& v, Cx& cx) {
        auto strong = weak_manager.upgrade();
        if (!strong) return;
        const DiagnosticCounts counts = count_diagnostics(strong.read(cx.app()).diagnostics_for(v.m_path));
        // Equal counts cause no redraw, even if the problems themselves have changed.
        if (counts == v.m_diagnostic_counts) return;
        v.m_diagnostic_counts = counts;
        cx.notify();
    };
    m_diagnostics = cx.subscribe<lsp::LspEvent>(manager, [refresh](FileView& v, const lsp::LspEvent& event, Cx& cx) {
        const auto* changed = std::get_if<lsp::DiagnosticsChanged>(&event);
        // Other events redraw the document without a new count.
        if (!changed) {
            cx.notify();
            return;
        }
        // Reports for other files are ignored.
        if (lsp::same_path(changed->path, v.m_path)) refresh(v, cx);
    });
    // Takes in the problems the manager already holds, for which no new event need come.
    refresh(*this, cx);
}

}  // namespace documents
