/*
 * Holds one viewer chosen by the file's kind and stands between it and the document: reloads,
 * pauses and drawing pass through the variant. It observes the viewer to tell its own observers
 * once that the file has opened, and to take back the notice that a drive does not answer. For
 * sound and video it also owns the full-screen window, which it opens and retires on the player's
 * requests. A retired window outlives the call that retired it and is dropped on a later turn.
 */
#include "documents/previews/file_preview.h"

#include <type_traits>

#include "documents/previews/preview_message.h"
#include "gui/view.h"
#include "remote/drive_looks.h"
#include "remote/drive_silence.h"
#include "remote/drive_state.h"
#include "remote/drives.h"
#include "remote/landed_drive.h"

namespace documents {

using runtime::App;
using runtime::Task;
using runtime::WeakEntity;
using Cx = FilePreview::Cx;
using preview::Kind;

FilePreview::Viewer FilePreview::make_viewer(Cx& cx, preview::PreviewKind kind, const std::filesystem::path& path) {
    App& app = cx.app();
    switch (kind.kind) {
        case Kind::Image:
            return app.new_entity<PicturePreview>([&](PicturePreview::Cx& vcx) { return PicturePreview(vcx, path); });
        case Kind::Pdf:
            return app.new_entity<PdfView>([&](PdfView::Cx& vcx) { return PdfView(vcx, path); });
        case Kind::Audio:
        case Kind::Video: {
            const MediaKind media = kind == Kind::Audio ? MediaKind::Audio : MediaKind::Video;
            return app.new_entity<MediaPlayer>([&](MediaPlayer::Cx& vcx) { return MediaPlayer(vcx, media, path); });
        }
        case Kind::Spreadsheet:
            return app.new_entity<SpreadsheetView>(
                [&](SpreadsheetView::Cx& vcx) { return SpreadsheetView(vcx, path); });
        case Kind::Sqlite:
            return app.new_entity<SqliteView>([&](SqliteView::Cx& vcx) { return SqliteView(vcx, path); });
        case Kind::Archive:
            return app.new_entity<ArchiveView>([&](ArchiveView::Cx& vcx) { return ArchiveView(vcx, path); });
        case Kind::Font:
            return app.new_entity<FontPreview>([&](FontPreview::Cx& vcx) { return FontPreview(vcx, path); });
        default:
            return app.new_entity<HexView>([&](HexView::Cx& vcx) { return HexView(vcx, path); });
    }
}

// The viewer is made from m_path, not from the path parameter, which has been moved from by then;
// this relies on m_path being declared before m_viewer.
FilePreview::FilePreview(Cx& cx, preview::PreviewKind kind, std::filesystem::path path)
    : m_path(std::move(path)), m_viewer(make_viewer(cx, kind, m_path)) {
    if (const auto* player = std::get_if<runtime::Entity<MediaPlayer>>(&m_viewer))
        m_full_screen_requests = cx.subscribe<FullScreenRequest>(
            *player,
            [](FilePreview& p, const FullScreenRequest& request, Cx& pcx) { p.full_screen_requested(request, pcx); });
    // Told once, not at every change of the view (a video's every picture).
    std::visit(
        [&](const auto& view) {
            // The notice is withdrawn before the once-only test, because a view can count as
            // opened before it is answered: a picture counts as opened from the start, so its
            // first change sets m_told_opened, and a later one must still be able to clear the
            // notice.
            m_opening = cx.observe(view, [](FilePreview& p, Cx& pcx) {
                if (p.m_unanswered && p.answered(pcx.app())) {
                    p.m_unanswered.reset();
                    pcx.notify();
                }
                if (p.m_told_opened || !p.opened(pcx.app())) return;
                p.m_told_opened = true;
                pcx.notify();
            });
        },
        m_viewer);
    watch_for_silence(cx);
}

// Every view reads its file where the file's drive is read, so a drive that
// does not answer holds only the view; this tells the user why it waits.
void FilePreview::watch_for_silence(Cx& cx) {
    m_unanswered.reset();
    m_silence = {};
    auto landed = remote::landed_drive(m_path);
    // A path on no landed drive gets no wait, so the notice never appears for it.
    if (!landed) return;
    m_silence = cx.spawn(
        [drive = std::move(landed->drive), path = m_path](WeakEntity<FilePreview> weak, App& app) -> Task<void> {
            auto limit = remote::drive_silence_at(app, path);
            co_await std::move(limit);
            weak.update_if_live(app, [&](FilePreview& p, Cx& pcx) {
                // The answer may have come during the wait, in which case nothing is shown.
                if (p.answered(pcx.app())) return;
                p.m_unanswered = remote::unanswered_state(drive).sentence;
                pcx.notify();
            });
        });
}

// Pictures, archives and hex dumps are asked here for content or a failure, since opened() is true
// for them from the start and would hide a silent drive. For the other views the two questions
// have the same answer.
bool FilePreview::answered(const runtime::App& app) const {
    return std::visit(
        [&]<class V>(const runtime::Entity<V>& view) {
            const V& v = view.read(app);
            if constexpr (std::is_same_v<V, PicturePreview>)
                return v.picture().has_value() || v.message().has_value();
            else if constexpr (std::is_same_v<V, ArchiveView>)
                return v.listed() || v.error().has_value();
            else if constexpr (std::is_same_v<V, HexView>)
                return v.head().has_value() || v.failure().has_value();
            else
                return opened(app);
        },
        m_viewer);
}

bool FilePreview::opened(const runtime::App& app) const {
    return std::visit(
        [&]<class V>(const runtime::Entity<V>& view) {
            const V& v = view.read(app);
            if constexpr (std::is_same_v<V, MediaPlayer>)
                return v.opened();
            else if constexpr (std::is_same_v<V, PdfView> || std::is_same_v<V, SpreadsheetView>)
                return !std::holds_alternative<typename V::Loading>(v.state());
            else if constexpr (std::is_same_v<V, SqliteView>)
                return !std::holds_alternative<typename V::Loading>(v.objects());
            else if constexpr (std::is_same_v<V, FontPreview>)
                return v.facts() || v.failure();
            else
                // Pictures go through the guarded reader, and an archive's
                // listing and the hex dump through the program's own.
                return true;
        },
        m_viewer);
}

FilePreview::~FilePreview() = default;

void FilePreview::full_screen_requested(const FullScreenRequest& request, Cx& cx) {
    // std::get cannot throw here, since the constructor subscribes to these requests only when the
    // viewer is a player.
    const auto& player = std::get<runtime::Entity<MediaPlayer>>(m_viewer);
    if (request.change == FullScreenRequest::Change::Close) return retire_full_screen(cx);
    // One window per video: a second request while it is open changes nothing.
    if (m_full_screen || !request.screen) return;
    // The lock keeps the pointer to the asking window alive through the open call; if it has
    // already expired, the request is dropped.
    const std::shared_ptr<gui::Window*> from = request.from.lock();
    if (!from) return;
    const runtime::WeakEntity<FilePreview> self = cx.weak_entity();
    // The callback retires the window and then tells the player that it is no longer shown full
    // screen; a Close request, which comes from the player itself, only retires.
    auto opened = VideoWindow::open(cx.app(), player, *request.screen, **from, [self](App& app) {
        self.update_if_live(app, [](FilePreview& p, Cx& pcx) {
            p.retire_full_screen(pcx);
            std::get<runtime::Entity<MediaPlayer>>(p.m_viewer)
                .update(pcx.app(),
                        [](MediaPlayer& v, MediaPlayer::Cx& vcx) { v.shown_full_screen(std::nullopt, vcx); });
        });
    });
    // A window the platform would not make leaves the video in the preview,
    // and the user can try again.
    if (!opened) return;
    m_full_screen = std::move(*opened);
    const std::uint64_t id = m_full_screen->window().id();
    player.update(cx.app(), [id](MediaPlayer& v, MediaPlayer::Cx& vcx) { v.shown_full_screen(id, vcx); });
}

// Moving the window out leaves m_full_screen null, so a second call does nothing and a new request
// can open another window at once. If two windows retire before the posted task runs, the first
// task drops both and the second finds an empty list.
void FilePreview::retire_full_screen(Cx& cx) {
    if (!m_full_screen) return;
    m_full_screen->hide();
    m_retired.push_back(std::move(m_full_screen));
    cx.app().foreground().post([self = cx.weak_entity(), app = &cx.app()] {
        self.update_if_live(*app, [](FilePreview& p, Cx&) { p.m_retired.clear(); });
    });
}

void FilePreview::reload(Cx& cx) {
    // Cleared before the load, so that a change the load brings about can be told as a fresh
    // opening.
    m_told_opened = false;
    watch_for_silence(cx);
    std::visit(
        [&]<class V>(const runtime::Entity<V>& view) {
            view.update(cx.app(), [](V& v, typename V::Cx& vcx) { v.load(vcx); });
        },
        m_viewer);
}

void FilePreview::pause(Cx& cx) {
    if (const auto* player = std::get_if<runtime::Entity<MediaPlayer>>(&m_viewer))
        player->update(cx.app(), [](MediaPlayer& v, MediaPlayer::Cx& pcx) { v.pause(pcx); });
}

gui::Element view_element(const FilePreview::Viewer& viewer) {
    return std::visit([](const auto& view) { return gui::div().size_full().min_h(gui::px(0)).child(gui::view(view)); },
                      viewer);
}

gui::Element FilePreview::render(gui::Window&, Cx& cx) {
    // The viewer is only left out of the drawing, not destroyed, so its reading goes on and its
    // next change can bring it back.
    if (m_unanswered) return centered_message(cx.app(), "preview-unanswered", *m_unanswered);
    return view_element(m_viewer);
}

}  // namespace documents
