// Handing the result out: a copy saved as a new file, the clipboard, the
// original written over after a warning, and the app-icon set. Each runs as
// a task nobody waits for and ends in one notice of its window.

#include <fmt/format.h>

#include "gui/prompt_start.h"
#include "gui/services.h"
#include "kit/dialog.h"
#include "remote/drive_looks.h"
#include "studio_picture/picture_document.h"
#include "studio_views/image_editor.h"
#include "studio_views/notices.h"

namespace fs = std::filesystem;

namespace studio {

// Only the last extension is replaced: with a "png" extension, /tmp/shot.jpg gives
// /tmp/shot-edited.png and a.tar.gz gives a.tar-edited.png. The value of format indexes
// format_extensions, so that table must keep the order of the enum.
fs::path proposed_copy_path(const fs::path& picture, Format format) {
    std::string stem = picture.stem().string();
    // The stem is empty when the path has no file name, as with an empty path or one ending in a
    // slash.
    if (stem.empty()) stem = "picture";
    return picture.parent_path() /
           fmt::format("{}-edited.{}", stem, format_extensions[static_cast<std::size_t>(format)]);
}

// The job is created here from the document and moved into the spawned task, which owns it from
// then on. The task holds only a weak handle to the window, so a copy under way does not keep a
// closed window alive.
void ImageEditor::copy_image(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    auto job = copy_png(m_document, app);
    app.spawn([job = std::move(job), weak = window.weak_handle()](runtime::App& app) mutable -> runtime::Task<void> {
           auto png = co_await std::move(job);
           copied_picture(weak, png, "Copied the picture.", app);
       })
        .detach();
}

namespace {

// Path and settings are taken by value because the coroutine goes on after its caller's frame is
// gone. The answer carries either a failure text or a follow-up that is given the window.
runtime::Task<kit::PromptAnswer> save_copy_answered(runtime::Entity<ImageDocument> document, fs::path path,
                                                    ExportSettings settings, runtime::App& app) {
    // A copy goes where the user chose, as named.
    auto saving = save_to(document, path, settings, false, app, PathLinks::Followed, platform::Unconfined{path});
    auto saved = co_await std::move(saving);
    if (!saved) co_return kit::PromptAnswer{.failure = failure_text("Not saved: ", saved.error())};
    // Only the size goes into the follow-up, so the closure does not hold on to the saved bytes
    // themselves.
    const std::uint64_t bytes = saved->bytes.size();
    co_return kit::PromptAnswer{.then = [bytes, path](gui::Window& window, runtime::App&) {
        saved_picture(window.weak_handle(), bytes, path);
    }};
}

}  // namespace

void ImageEditor::save_copy(gui::Window& window, Cx& cx) {
    const ImageDocument& doc = m_document.read(cx.app());
    // The settings of the moment the save was asked for.
    const ExportSettings settings = doc.export_settings;
    // The proposed extension follows the settings captured above. Typing another extension in the
    // prompt changes the path but not those settings.
    const fs::path proposed = proposed_copy_path(doc.path, settings.format);
    // Here the target is written into a field: the one-line prompt stands in
    // for a save dialog, and an existing file is never written over.
    kit::prompt(window, {.id = "studio-save-copy",
                         .title = "Save a copy",
                         .text = proposed.string(),
                         .confirm_label = "Save",
                         .check = [](const std::string& text, runtime::App&) -> std::optional<std::string> {
                             // Just the empty text is refused here; a path that cannot be written
                             // shows up later, as the failure answer of save_copy_answered.
                             if (text.empty()) return std::string("Give the file's path.");
                             return std::nullopt;
                         },
                         // A copy that cannot be written keeps the dialog open, with
                         // the path as typed and the reason under it.
                         .act =
                             [document = m_document, settings](std::string text, gui::Window&, runtime::App& app) {
                                 return save_copy_answered(document, fs::path(text), settings, app);
                             }});
}

// Nothing is written until the user confirms. The file name is copied out now, because the
// question, the save and the final notice all use it after this call has returned.
void ImageEditor::replace_original(gui::Window& window, Cx& cx) {
    const ImageDocument& doc = m_document.read(cx.app());
    const std::string name = doc.path.filename().string();
    const auto weak = cx.weak_entity();
    kit::confirm(
        window,
        {.id = "studio-replace",
         .title = fmt::format("Replace {} with the result?", name),
         .message = "The file is overwritten; its old pixels are gone unless it is in Git.",
         .confirm_label = "Replace",
         .on_confirm = [weak, name](gui::Window& window, runtime::App& app) {
             // The editor may have gone while the question was open; then nothing is saved and no
             // notice appears.
             auto editor = weak.upgrade();
             if (!editor) return;
             const auto document = editor.read(app).document();
             auto started = save_over(document, app);
             // Both endings go through this closure: a save that could not start and one that ran
             // to its end. It captures weak handles, so the editor and the window may each be gone
             // by then.
             auto finish = [weak, name, window = window.weak_handle()](const base::Result<SavedOver>& outcome,
                                                                       runtime::App& app) {
                 // The selection is dropped before the outcome is looked at, so this happens after
                 // a failed save too, and even when the window is closed.
                 weak.update_if_live(app, [](ImageEditor& e, Cx& cx) { e.select_mark(std::nullopt, cx); });
                 gui::Window* w = live_window(window);
                 if (!w) return;
                 if (!outcome) return show_failure(*w, failure_text("Not saved: ", outcome.error()));
                 if (outcome->changed)
                     return show_warning(*w, fmt::format("Replaced {}. Changes made while it was saved are not "
                                                         "in the file yet.",
                                                         name));
                 show_success(*w, fmt::format("Replaced {}.", name));
             };
             if (!started) return finish(base::fail(std::move(started).error()), app);
             app.spawn([saving = std::move(*started), finish](runtime::App& app) mutable -> runtime::Task<void> {
                    auto saved = co_await std::move(saving);
                    finish(saved, app);
                })
                 .detach();
         }});
}

// The rendering is requested before the folder is asked for, from the document as it stands at the
// click.
void ImageEditor::export_app_icons(gui::Window& window, Cx& cx) {
    auto rendering = render_result(m_document.read(cx.app()), cx.app());
    const auto& prompter = gui::services(cx.app()).paths;
    if (!prompter) return;
    // The shared pointer lets the callback be copied while the task inside it is moved.
    auto render = std::make_shared<std::optional<runtime::Task<Read<Picture>>>>();
    if (rendering) *render = std::move(*rendering);
    const auto error = rendering ? std::optional<base::Error>() : std::optional<base::Error>(rendering.error());
    prompter->prompt(
        {.files = false,
         .folders = true,
         .multiple = false,
         .confirm_label = "Make icons here",
         .start_folder = gui::prompt_start_folder({m_document.read(cx.app()).path.parent_path()})},
        [render, error, weak = window.weak_handle(), &app = cx.app()](std::optional<std::vector<QString>> chosen) {
            // Cancelling ends here without a notice, even if the rendering could not be started;
            // that error is reported only once a folder is chosen.
            if (!chosen || chosen->empty()) return;
            const fs::path folder = chosen->front().toStdString();
            if (error || !render->has_value()) {
                made_app_icons(weak, base::fail(error.value_or(base::Error("the picture is not open yet"))), app);
                return;
            }
            // The task is moved out of the shared slot, so the callback can start it only once.
            app.spawn([job = std::move(**render), folder, weak](runtime::App& app) mutable -> runtime::Task<void> {
                   auto picture = co_await std::move(job);
                   if (!picture) {
                       made_app_icons(weak, base::fail(std::move(picture).error()), app);
                       co_return;
                   }
                   // The icons' folders are made where the chosen folder lies: on a
                   // drive's own lane, never holding a shared worker on it.
                   auto making = remote::look_at(app, folder, [picture = std::move(*picture), folder] {
                       return make_app_icons(picture, folder);
                   });
                   auto made = co_await std::move(making);
                   made_app_icons(weak, made, app);
               })
                .detach();
        });
}

}  // namespace studio
