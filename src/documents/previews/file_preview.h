#pragma once

// Every view that shows a file by its own reading of it (a picture, a
// document, a database, a workbook, sound and video, an archive's entries,
// a font, and the hex dump of a file that is not text) behind one handle:
// the document makes it for the file's kind, and passes its reload and its
// pause on a tab switch through it without knowing which view it holds.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "documents/previews/font_preview.h"
#include "documents/previews/picture_preview.h"
#include "documents/viewers/archive_view.h"
#include "documents/viewers/hex_view.h"
#include "documents/viewers/media_player.h"
#include "documents/viewers/pdf_view.h"
#include "documents/viewers/spreadsheet_view.h"
#include "documents/viewers/sqlite_view.h"
#include "documents/viewers/video_window.h"
#include "gui/element.h"
#include "gui/window.h"
#include "preview/kind.h"
#include "runtime/app.h"

namespace documents {

class FilePreview {
public:
    using Cx = runtime::Context<FilePreview>;
    using Viewer = std::variant<runtime::Entity<PicturePreview>, runtime::Entity<PdfView>, runtime::Entity<SqliteView>,
                                runtime::Entity<SpreadsheetView>, runtime::Entity<MediaPlayer>,
                                runtime::Entity<ArchiveView>, runtime::Entity<FontPreview>, runtime::Entity<HexView>>;

    // A binary kind gets its own view; any other kind is a file whose bytes
    // turned out not to be text, shown as a hex dump.
    FilePreview(Cx& cx, preview::PreviewKind kind, std::filesystem::path path);
    FilePreview(FilePreview&&) noexcept = default;
    FilePreview& operator=(FilePreview&&) noexcept = default;
    // A video's full-screen window closes with the preview.
    ~FilePreview();
    gui::Element render(gui::Window& window, Cx& cx);

    void reload(Cx& cx);
    // Stops playback; every other view is left as it is.
    void pause(Cx& cx);

    const Viewer& viewer() const { return m_viewer; }
    // The view has finished opening its file (shown it, or said why it
    // cannot); a view that reads it in the background has not before then.
    // The preview notifies once when this turns true.
    bool opened(const runtime::App& app) const;
    // The view has had its file's answer (its content or a failure). Until
    // then, past a network drive's deadline, the preview says that the drive
    // does not answer in place of the view's own waiting.
    bool answered(const runtime::App& app) const;
    const std::optional<std::string>& unanswered() const { return m_unanswered; }
    // The window a video covers a display with, while it does.
    gui::Window* full_screen_window() const { return m_full_screen ? &m_full_screen->window() : nullptr; }

private:
    static Viewer make_viewer(Cx& cx, preview::PreviewKind kind, const std::filesystem::path& path);
    void full_screen_requested(const FullScreenRequest& request, Cx& cx);
    // Takes the window off the screen at once; it is dropped on a later
    // turn, since the request may come from its own input.
    void retire_full_screen(Cx& cx);
    void watch_for_silence(Cx& cx);

    std::filesystem::path m_path;
    Viewer m_viewer;
    runtime::Subscription m_full_screen_requests;
    runtime::Subscription m_opening;
    bool m_told_opened = false;
    std::optional<std::string> m_unanswered;
    runtime::Task<void> m_silence;
    std::unique_ptr<VideoWindow> m_full_screen;
    std::vector<std::unique_ptr<VideoWindow>> m_retired;
};

// The element of one of the views a file that is not text is shown in,
// filling its parent.
gui::Element view_element(const FilePreview::Viewer& viewer);

}  // namespace documents
