#include "studio_video_views/frame_out.h"

#include <fmt/format.h>

#include "gui/services.h"
#include "remote/drive_looks.h"
#include "studio/export_path.h"
#include "studio_video/video_document.h"
#include "studio_video_views/video_editor.h"
#include "studio_views/notices.h"

namespace studio {

namespace {

// Where the extension starts, or npos when the name has none.
std::size_t extension_dot(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "..") return std::string::npos;
    return dot;
}

}  // namespace

std::string video_file_stem(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = extension_dot(name);
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string frame_file_name(const std::filesystem::path& video, double playhead) {
    return fmt::format("{}-{:.2f}s.png", video_file_stem(video), playhead);
}

std::string export_file_name(const std::filesystem::path& video, VideoFormat format) {
    std::string stem = video_file_stem(video);
    if (stem.empty()) stem = "video";
    return fmt::format("{}-edited.{}", stem, video_format_extensions[static_cast<std::size_t>(format)]);
}

std::filesystem::path with_export_extension(const std::filesystem::path& chosen, VideoFormat format) {
    return with_output_extension(chosen, video_format_extensions[static_cast<std::size_t>(format)]);
}

}  // namespace studio

// ----- The editor's commands that write

namespace studio {

namespace {

// "the video is not open yet" while it opens, as the frame job would say.
Job<std::string> frame_job(const VideoDocument& doc, double time, std::uint32_t longest, runtime::App& app) {
    if (doc.frame && doc.work && doc.work->probe()) return doc.frame(time, false, longest, app);
    return app.spawn([]() -> Job<std::string> { co_return base::fail("the video is not open yet"); });
}

QString folder_of(const std::filesystem::path& path) { return QString::fromStdString(path.parent_path().string()); }

}  // namespace

void VideoEditor::copy_frame(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    auto job = frame_job(m_document.read(app), playback.playhead, 4096, app);
    app.spawn([job = std::move(job), weak = window.weak_handle()](runtime::App& app) mutable -> runtime::Task<void> {
           auto png = co_await std::move(job);
           copied_picture(weak, png, "Copied the frame.", app);
       })
        .detach();
}

void VideoEditor::save_frame(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    const VideoDocument& doc = m_document.read(app);
    // The picture is made while the user picks the file.
    auto job = std::make_shared<Job<std::string>>(frame_job(doc, playback.playhead, 8192, app));
    const auto& prompter = gui::services(app).paths;
    if (!prompter) return;
    prompter->prompt(
        {.files = true,
         .confirm_label = "Save",
         .start_folder = folder_of(doc.path),
         .save_name = QString::fromStdString(frame_file_name(doc.path, playback.playhead)),
         .default_suffix = "png"},
        [job, weak = window.weak_handle(), &app](std::optional<std::vector<QString>> chosen) {
            // A cancel drops the frame job, which stops it.
            if (!chosen || chosen->empty()) return;
            // The files open in the studio as the user answered,
            // never written over whatever the dialog was told.
            OutputTarget target = output_target(chosen->front().toStdString(), "png", open_document_sources(app));
            app.spawn([job, target = std::move(target), weak](runtime::App& app) mutable -> runtime::Task<void> {
                   auto png = co_await std::move(*job);
                   if (!png) {
                       if (gui::Window* w = live_window(weak))
                           show_failure(*w, failure_text("Not saved: ", png.error()));
                       co_return;
                   }
                   const std::string name = target.path.filename().string();
                   // Written where a look at its folder runs: a drive's own thread for a folder on a drive.
                   auto writing = remote::look_at(app, target.path.parent_path(), [target, bytes = std::move(*png)] {
                       return write_export(target, bytes);
                   });
                   auto written = co_await std::move(writing);
                   gui::Window* w = live_window(weak);
                   if (!w) co_return;
                   if (!written) co_return show_failure(*w, failure_text("Not saved: ", written.error()));
                   show_success(*w, fmt::format("Saved {}.", name));
               })
                .detach();
        });
}

void VideoEditor::export_to_file(gui::Window&, Cx& cx) {
    runtime::App& app = cx.app();
    const VideoDocument& doc = m_document.read(app);
    if (!doc.work || !doc.work->probe() || doc.work->export_run) return;
    // The format of this moment names the file, whatever the dialog changes later.
    const VideoFormat format = doc.export_settings.format;
    const auto& prompter = gui::services(app).paths;
    if (!prompter) return;
    prompter->prompt({.files = true,
                      .confirm_label = "Export",
                      .start_folder = folder_of(doc.path),
                      .save_name = QString::fromStdString(export_file_name(doc.path, format)),
                      .default_suffix = QString::fromUtf8(video_format_extensions[static_cast<std::size_t>(format)])},
                     [document = m_document, format, &app](std::optional<std::vector<QString>> chosen) {
                         if (!chosen || chosen->empty()) return;
                         OutputTarget path = output_target(chosen->front().toStdString(),
                                                           video_format_extensions[static_cast<std::size_t>(format)],
                                                           open_document_sources(app));
                         // The run goes on under the document, which keeps its
                         // outcome for the editor to report; an export started
                         // meanwhile refuses this one quietly.
                         (void)start_export(document, std::move(path), document.read(app).export_settings, app);
                     });
}

}  // namespace studio
