/*
 * Chooses one viewer entity from the preview kind at construction, then forwards reloading,
 * pausing and drawing to it. The viewer sits in a variant that no method here replaces, so another
 * path or kind needs a new FilePreview.
 */
#include "documents/file_preview.h"

#include "gui/view.h"

namespace documents {

using runtime::App;
using Cx = FilePreview::Cx;
using preview::Kind;

// Keep in step with make_viewer: a kind accepted here without a branch there opens as a
// SqliteView.
bool FilePreview::shows(preview::PreviewKind kind) {
    return kind == Kind::Pdf || kind == Kind::Sqlite || kind == Kind::Spreadsheet || kind == Kind::Audio ||
           kind == Kind::Video;
}

FilePreview::Viewer FilePreview::make_viewer(Cx& cx, preview::PreviewKind kind, const std::filesystem::path& path) {
    App& app = cx.app();
    if (kind == Kind::Pdf) return app.new_entity<PdfView>([&](PdfView::Cx& vcx) { return PdfView(vcx, path); });
    if (kind == Kind::Audio || kind == Kind::Video) {
        const MediaKind media = kind == Kind::Audio ? MediaKind::Audio : MediaKind::Video;
        return app.new_entity<MediaPlayer>([&](MediaPlayer::Cx& vcx) { return MediaPlayer(vcx, media, path); });
    }
    if (kind == Kind::Spreadsheet)
        return app.new_entity<SpreadsheetView>([&](SpreadsheetView::Cx& vcx) { return SpreadsheetView(vcx, path); });
    // Takes Sqlite and also whatever kind no branch above matched, so callers check shows() first.
    return app.new_entity<SqliteView>([&](SqliteView::Cx& vcx) { return SqliteView(vcx, path); });
}

FilePreview::FilePreview(Cx& cx, preview::PreviewKind kind, std::filesystem::path path)
    : m_viewer(make_viewer(cx, kind, path)) {}

void FilePreview::reload(Cx& cx) {
    // Instantiated for each alternative of Viewer: a type added there needs its own Cx and a
    // load(vcx), or this stops compiling.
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

gui::Element FilePreview::render(gui::Window&, Cx&) {
    return std::visit([](const auto& view) { return gui::div().size_full().min_h(gui::px(0)).child(gui::view(view)); },
                      m_viewer);
}

}  // namespace documents
