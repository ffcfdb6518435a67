/*
 * Turns a deck into one file and saves it in the artifact's exports folder. export_deck settles
 * the deck, its slides and its name, starts the job for the chosen format, and wraps that job in a
 * second task that saves the bytes. PDF and PNG share drawn_file, which waits for a drawing view
 * and takes the bytes from it; the PowerPoint job only measures in that view and builds its file
 * on the background executor, and the web page needs no view. Errors pass along as results at each
 * co_await, so nothing is saved unless the format's job succeeded.
 */
#include "slides_views/export_deck.h"

#include <fmt/format.h>

#include "artifacts/hub.h"
#include "artifacts/manifest.h"
#include "base/text.h"
#include "control/registry.h"
#include "slides/deck_record.h"
#include "slides/export/web_page.h"
#include "slides/pptx/pptx_writer.h"
#include "slides_views/deck_methods.h"
#include "slides_views/decks.h"

namespace slides_views {
namespace fs = std::filesystem;
using slides::ExportFormat;
using slides::ExportJob;

namespace {

constexpr std::string_view quitting = "app is quitting";
constexpr std::string_view window_gone = "window not found";

// Wraps an error in a job that is already finished, so callers await a refusal the same way as
// real work.
template <class T>
DeckView::Job<T> failed_job(std::string message) {
    return DeckView::Job<T>::ready(base::Result<T>(base::fail(std::move(message))));
}

DeckView::Job<ExportDrawing> open_drawing(const std::string& deck_id, runtime::App& app) {
    // A drawer that is set wins over the hub. The second test matters because the global may hold
    // an empty std::function, and calling one throws.
    if (const auto* global = app.try_global<ExportDrawerGlobal>(); global && global->drawer)
        return global->drawer(deck_id, app);
    if (auto decks = Decks::global(app)) return Decks::drawing_view(*decks, deck_id, app);
    return failed_job<ExportDrawing>(std::string(no_window_to_draw_in));
}

// One piece of drawing work on the view, inside its window.
template <class T, class F>
DeckView::Job<T> in_window(const ExportDrawing& drawing, runtime::App& app, F&& call) {
    // The drawing was obtained before a wait, so the app may be quitting or the window closed by
    // now. The weak pointer can have expired and the pointer inside it can be null, so both are
    // tested before the view is touched.
    if (app.is_quitting()) return failed_job<T>(std::string(quitting));
    const std::shared_ptr<gui::Window*> window = drawing.window.lock();
    if (!window || !*window || !drawing.view) return failed_job<T>(std::string(window_gone));
    return drawing.view.update(app, [&](DeckView& view, DeckView::Cx& cx) { return call(view, **window, cx); });
}

// Copied by length, not up to a terminator: PDF and PNG data holds zero bytes.
std::string bytes_of(const QByteArray& bytes) { return std::string(bytes.constData(), std::size_t(bytes.size())); }

}  // namespace

// With nothing left out, the text is the first line alone. The full stop after each entry is added
// here, so an entry `no video` reads `- no video.`
std::string saved_export_text(const SavedExport& saved) {
    std::string text = fmt::format("Written: {}", saved.path.string());
    if (!saved.left_out.empty()) text += "\nThe file does not hold all the page shows:";
    for (const std::string& told : saved.left_out) text += "\n- " + told + ".";
    return text;
}

void set_export_drawer(runtime::App& app, ExportDrawer drawer) {
    app.set_global(ExportDrawerGlobal{std::move(drawer)});
}

namespace {

using DrawCall = std::function<DeckView::Job<QByteArray>(DeckView&, gui::Window&, DeckView::Cx&)>;

// Waits for the drawing view, then for one piece of drawing work that gives
// the file's bytes.
ExportTask drawn_file(std::string name, DeckView::Job<ExportDrawing> drawing, DrawCall call, runtime::App& app) {
    return app.spawn([name = std::move(name), drawing = std::move(drawing),
                      call = std::move(call)](runtime::App& app) mutable -> ExportTask {
        // The captures live in the lambda object, not in the coroutine's frame. Moving them into
        // locals before the first co_await gives them to the frame, so they last as long as the
        // waits do.
        auto opening = std::move(drawing);
        const std::string file_name = std::move(name);
        const DrawCall work = std::move(call);
        base::Result<ExportDrawing> drawn = co_await std::move(opening);
        if (!drawn) co_return base::fail(std::move(drawn.error()));
        auto making = in_window<QByteArray>(*drawn, app, work);
        base::Result<QByteArray> bytes = co_await std::move(making);
        if (!bytes) co_return base::fail(std::move(bytes.error()));
        // The list of what was left out stays empty for drawn files, so their saved text is only
        // the path.
        co_return ExportJob{file_name, bytes_of(*bytes), {}};
    });
}

}  // namespace

ExportTask export_pdf(std::vector<std::string> files, std::string name, DeckView::Job<ExportDrawing> drawing,
                      runtime::App& app) {
    // The lambda owns `files`, and drawn_file holds the lambda in its frame until the bytes have
    // come. Skipped slides are not filtered here; the caller passes just the files to print.
    return drawn_file(
        std::move(name), std::move(drawing),
        [files = std::move(files)](DeckView& view, gui::Window& window, DeckView::Cx& cx) {
            return view.print_pdf(files, window, cx);
        },
        app);
}

ExportTask export_png(std::string file, std::size_t position, std::string name, DeckView::Job<ExportDrawing> drawing,
                      runtime::App& app) {
    // `position` counts from 0 and the name from 1: position 2 of a deck named Plan gives `Plan -
    // slide 3`.
    return drawn_file(
        fmt::format("{} - slide {}", name, position + 1), std::move(drawing),
        [file = std::move(file)](DeckView& view, gui::Window& window, DeckView::Cx& cx) {
            return view.show_picture(file, window, cx);
        },
        app);
}

ExportTask export_pptx(std::string name, fs::path site, DeckView::Job<ExportDrawing> drawing, bool basic_fonts,
                       runtime::App& app) {
    // The suffix gives the two PowerPoint variants of one deck different names.
    if (basic_fonts) name = fmt::format("{} (basic fonts)", name);
    return app.spawn([name = std::move(name), site = std::move(site), drawing = std::move(drawing),
                      basic_fonts](runtime::App& app) mutable -> ExportTask {
        auto opening = std::move(drawing);
        std::string file_name = std::move(name);
        fs::path folder = std::move(site);
        base::Result<ExportDrawing> drawn = co_await std::move(opening);
        if (!drawn) co_return base::fail(std::move(drawn.error()));
        auto measuring = in_window<base::Json>(*drawn, app, [&](DeckView& view, gui::Window& window, DeckView::Cx& cx) {
            return view.measure(window, cx);
        });
        base::Result<base::Json> measured = co_await std::move(measuring);
        if (!measured) co_return base::fail(std::move(measured.error()));
        // Name, folder and measurements are moved into the background job, so the writer uses
        // neither the view nor this frame.
        auto writing = app.background().spawn(
            [file_name = std::move(file_name), folder = std::move(folder), measured = std::move(*measured),
             basic_fonts] { return slides::write_pptx(file_name, folder, measured, basic_fonts); });
        base::Result<slides::PptxFile> written = co_await std::move(writing);
        if (!written) co_return base::fail(std::move(written.error()));
        co_return ExportJob{std::move(written->name), std::move(written->bytes), std::move(written->left_out)};
    });
}

base::Result<SavingTask> export_deck(const std::string& deck_id, ExportFormat format, std::optional<std::string> slide,
                                     runtime::App& app) {
    auto artifacts = artifacts::Hub::artifacts_entity(app);
    const artifacts::Artifact* found = artifacts ? artifacts->read(app).find(deck_id) : nullptr;
    if (!found) return base::fail(std::string(deck_gone));
    // Copied so that the id, folder and title stay usable even if the entity behind `found`
    // changes during the calls below.
    const artifacts::Artifact artifact = *found;
    auto decks = Decks::global(app);
    if (!decks) return base::fail("this build has no slides");
    const std::shared_ptr<slides::DeckKind> kind = decks->read(app).kind();
    std::shared_ptr<slides::LiveDeck> live = kind->live_deck(artifact.manifest.id, artifact.folder);
    // Must come before deck.json is read, so that the slide list below includes edits made to the
    // files on disk.
    if (auto change = slides::refresh_deck_files(*live))
        kind->announce_deck_change(artifact.manifest.id, *change, "outside");
    const slides::Deck record = slides::read_deck_json(*live);
    std::vector<std::string> shown;
    for (const slides::SlideRef& s : record.slides)
        if (!s.skip) shown.push_back(s.file);
    // Refuses a deck whose slides are all skipped, whatever the format, although only the PDF uses
    // this list. It also guarantees that `record.slides` has an entry 0 for the PNG case.
    if (shown.empty()) return base::fail(std::string(nothing_to_export));
    const std::string name = base::is_blank(record.title) ? artifact.manifest.title : record.title;
    const fs::path site = artifacts::site_folder(artifact);
    const fs::path exports = artifact.folder / "exports";

    // Runs once, before export_deck returns, which is why it may capture by reference and move
    // `shown` away.
    const auto start = [&]() -> ExportTask {
        switch (format) {
            case ExportFormat::Pptx:
            case ExportFormat::PptxBasic:
                return export_pptx(name, site, open_drawing(artifact.manifest.id, app),
                                   format == ExportFormat::PptxBasic, app);
            case ExportFormat::Pdf:
                return export_pdf(std::move(shown), name, open_drawing(artifact.manifest.id, app), app);
            case ExportFormat::Png: {
                // The search covers skipped slides too, so the number follows the deck's order:
                // with a, b (skipped) and c, asking for c gives position 2 and `slide 3`. When no
                // slide is named, position stays 0.
                std::size_t position = 0;
                for (std::size_t i = 0; slide && i < record.slides.size(); ++i)
                    if (record.slides[i].file == *slide) {
                        position = i;
                        break;
                    }
                return export_png(record.slides[position].file, position, name, open_drawing(artifact.manifest.id, app),
                                  app);
            }
            case ExportFormat::Html:
                break;
        }
        // `live` is captured by value: the shared pointer keeps the deck alive while the page is
        // built after export_deck has returned.
        return app.background().spawn([name, site, live]() -> base::Result<ExportJob> {
            std::string page = QM_TRY(slides::deck_web_page(*live, site));
            return ExportJob{name, std::move(page), {}};
        });
    };
    ExportTask work = start();
    return app.spawn([work = std::move(work), exports, format](runtime::App& app) mutable -> SavingTask {
        auto making = std::move(work);
        const fs::path folder = exports;
        base::Result<ExportJob> job = co_await std::move(making);
        if (!job) co_return base::fail(std::move(job.error()));
        // Disk work goes to the background executor. The path reported is the one save_export_file
        // returns, not one put together here.
        auto saving = app.background().spawn([folder, format, job = std::move(*job)]() -> base::Result<SavedExport> {
            fs::path path = QM_TRY(slides::save_export_file(folder, job.name, format, job.bytes));
            return SavedExport{std::move(path), job.left_out};
        });
        co_return co_await std::move(saving);
    });
}

void register_export_method(runtime::App& app) {
    control::ControlRegistry::register_method(
        app, "deck.export", control::MethodKind::Deferred,
        control::deferred_handler([](base::Json params, runtime::App& app) -> control::MethodReply {
            using Reply = base::Result<base::Json>;
            const auto refuse = [](base::Error error) {
                return control::MethodReply::ready(Reply(base::fail(std::move(error))));
            };
            auto deck = resolve_deck(params, app);
            if (!deck) return refuse(std::move(deck.error()));
            const auto given = base::json_string(params, "format");
            const auto format = given ? slides::export_format_named(*given) : std::nullopt;
            // A missing format and an unknown one both arrive here as nullopt, so one message
            // answers both.
            if (!format) return refuse(base::Error("`format` is one of pdf, pptx, pptx-basic, html, png"));
            const base::Json* slide_value = base::json_member(params, "slide");
            const std::optional<std::string> slide =
                pick_slide(slides::read_deck_json(*deck->live).slides, slide_value ? *slide_value : base::Json());
            auto saving = export_deck(deck->artifact.manifest.id, *format, slide, app);
            // Refusals known at once are answered here; failures of drawing, building or saving
            // come out of the task below.
            if (!saving) return refuse(std::move(saving.error()));
            return app.spawn([saving = std::move(*saving)](runtime::App&) mutable -> control::MethodReply {
                auto held = std::move(saving);
                base::Result<SavedExport> saved = co_await std::move(held);
                if (!saved) co_return base::fail(std::move(saved.error()));
                base::Json answer = base::Json::object();
                answer["text"] = saved_export_text(*saved);
                answer["path"] = saved->path.string();
                co_return answer;
            });
        }));
}

}  // namespace slides_views
