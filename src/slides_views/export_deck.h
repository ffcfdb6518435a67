#pragma once

// Exporting a deck into its artifact's "exports" folder: a PDF of the shown
// slides, a PowerPoint file (the deck's fonts, or basic ones), one web page
// that shows the deck with no server, or a PNG of one slide; and
// "deck.export", through which agents ask for it.
//
//   auto saving = slides_views::export_deck(id, slides::ExportFormat::Pdf, std::nullopt, app);
//   if (!saving) return show(saving.error());
//   // co_await *saving: the written file's path and what it left out, or
//   // why nothing was written

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "slides/export/export_file.h"
#include "slides_views/deck_view.h"
#include "slides_views/decks.h"

namespace slides_views {

inline constexpr std::string_view deck_gone = "the deck is not there any more";
inline constexpr std::string_view nothing_to_export = "the deck has no slides to export";

// What the PDF, the picture and the PowerPoint file are drawn with: a view
// of the deck and the window its render page lives in, the hub's drawing
// view unless a drawer is set.
using ExportDrawing = DrawingTarget;
// Opens or reuses the view that draws a deck.
using ExportDrawer = std::function<DeckView::Job<ExportDrawing>(const std::string& deck_id, runtime::App& app)>;
struct ExportDrawerGlobal {
    ExportDrawer drawer;
};
// Tests draw with views of their own; the program uses the hub's.
void set_export_drawer(runtime::App& app, ExportDrawer drawer);

// A saved export: where it is and what of the deck it does not hold.
struct SavedExport {
    std::filesystem::path path;
    std::vector<std::string> left_out;
};

using ExportTask = runtime::Task<base::Result<slides::ExportJob>>;
using SavingTask = runtime::Task<base::Result<SavedExport>>;

// "Written: <path>", then each thing the file does not hold on a line of
// its own, so neither an agent nor the user takes a part-written file for
// a whole one.
std::string saved_export_text(const SavedExport& saved);

// What needs no waiting is settled at once (the deck, its slides, the
// name); the task then draws or builds the file and saves it. `slide`, a
// file as deck.json writes it, is read by the picture only (the first
// slide without one). UI thread.
[[nodiscard]] base::Result<SavingTask> export_deck(const std::string& deck_id, slides::ExportFormat format,
                                                   std::optional<std::string> slide, runtime::App& app);

// The format's work, each on the UI thread's executor around the drawing.
ExportTask export_pdf(std::vector<std::string> files, std::string name, DeckView::Job<ExportDrawing> drawing,
                      runtime::App& app);
// Named "{name} - slide {position + 1}".
ExportTask export_png(std::string file, std::size_t position, std::string name, DeckView::Job<ExportDrawing> drawing,
                      runtime::App& app);
// Measured by the page, written on the background executor.
ExportTask export_pptx(std::string name, std::filesystem::path site, DeckView::Job<ExportDrawing> drawing,
                       bool basic_fonts, runtime::App& app);

// "deck.export": {"text": saved_export_text, "path": <path>}.
void register_export_method(runtime::App& app);

}  // namespace slides_views
