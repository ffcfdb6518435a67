#pragma once

// The whole-file previews that read their file themselves (documents,
// databases, workbooks, sound and video) behind one handle: the document
// makes it for the file's kind, and passes its reload and its pause on a
// tab switch through it without knowing which view it holds.

#include <filesystem>
#include <variant>

#include "documents/media_player.h"
#include "documents/pdf_view.h"
#include "documents/spreadsheet_view.h"
#include "documents/sqlite_view.h"
#include "gui/element.h"
#include "gui/window.h"
#include "preview/kind.h"
#include "runtime/app.h"

namespace documents {

class FilePreview {
public:
    using Cx = runtime::Context<FilePreview>;
    using Viewer = std::variant<runtime::Entity<PdfView>, runtime::Entity<SqliteView>, runtime::Entity<SpreadsheetView>,
                                runtime::Entity<MediaPlayer>>;

    // Whether a kind is shown by this host.
    static bool shows(preview::PreviewKind kind);

    FilePreview(Cx& cx, preview::PreviewKind kind, std::filesystem::path path);
    gui::Element render(gui::Window& window, Cx& cx);

    void reload(Cx& cx);
    // Stops playback; every other view is left as it is.
    void pause(Cx& cx);

    const Viewer& viewer() const { return m_viewer; }

private:
    static Viewer make_viewer(Cx& cx, preview::PreviewKind kind, const std::filesystem::path& path);

    Viewer m_viewer;
};

}  // namespace documents
