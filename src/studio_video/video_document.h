#pragma once

// The video document's own work: opening (the probe, then the frame times),
// the shown frame and the timeline's thumbnails made in the background and
// cached, and the export run on a thread of its own.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "media/frame.h"
#include "runtime/app.h"
#include "studio/document.h"
#include "studio/export_path.h"
#include "studio_video/render_video.h"

namespace studio {

struct Opening {};
struct OpenFailed {
    // The probe's error with its causes.
    std::string text;
};
using OpenState = std::variant<Opening, OpenFailed, VideoProbe>;

// The picture the canvas shows and what it was made from.
struct ShownFrame {
    VideoEdit edit;
    double time = 0;
    media::SurfaceFrame image;
};
struct FrameRequest {
    double time = 0;
    VideoEdit edit;
};

// An export under way: its thread ends once it has sent its outcome. Dropped
// (the document closed) while it renders, the run is told to stop and its
// thread let go, never waited for: a frame written to a drive that stopped
// answering can hold it for minutes. The thread holds all it uses (the job,
// the temporary file, its sender), ends at its next frame, and the export's
// last step removes the temporary file where it was made.
struct ExportRun {
    std::filesystem::path output;
    std::shared_ptr<ExportProgress> progress;
    std::jthread thread;
    ExportRun(std::filesystem::path output, std::shared_ptr<ExportProgress> progress, std::jthread thread)
        : output(std::move(output)), progress(std::move(progress)), thread(std::move(thread)) {}
    ExportRun(ExportRun&&) noexcept = default;
    ExportRun& operator=(ExportRun&&) noexcept = default;
    ~ExportRun() {
        if (progress) progress->stop = true;
        if (thread.joinable()) thread.detach();
    }
};

struct VideoWork {
    OpenState source;
    std::vector<double> frame_times;
    // The edit the last successful export was made from.
    VideoEdit exported_edit;
    std::optional<ShownFrame> frame;
    std::optional<FrameRequest> pending;
    runtime::Task<void> frame_task;
    // The last decoded source frame and its time, drawn again when only the
    // edit changes.
    std::optional<std::pair<double, std::shared_ptr<const Picture>>> decoded;
    std::vector<media::SurfaceFrame> retired_images;
    std::vector<std::int64_t> wanted_thumbnails;
    // A key without a picture is a frame that could not be decoded.
    std::map<std::int64_t, std::optional<media::SurfaceFrame>> thumbnails;
    runtime::Task<void> thumbnail_task;
    std::optional<ExportRun> export_run;
    std::optional<ExportResult> last_export;
    // How many frame jobs decoded the file, for the tests of the reuse.
    std::uint64_t decodes = 0;

    const VideoProbe* probe() const { return std::get_if<VideoProbe>(&source); }
};

inline constexpr std::size_t most_thumbnails = 300;
inline constexpr std::uint32_t shown_frame_side = 1600;
inline constexpr std::uint32_t thumbnail_height = 112;

// Whether the last name of the path is a video the studio edits.
bool is_video_path(const std::filesystem::path& path);

// Makes the document, lists it for the agents' methods and starts opening.
runtime::Entity<VideoDocument> open_video_document(runtime::App& app, std::filesystem::path path,
                                                   std::optional<std::int64_t> workspace_id);

void request_frame(const runtime::Entity<VideoDocument>& entity, double time, runtime::App& app);
void request_thumbnails(const runtime::Entity<VideoDocument>& entity, const std::vector<double>& times,
                        runtime::App& app);
// The cached thumbnail for the time, or the nearest within 2 s.
std::optional<media::SurfaceFrame> thumbnail_at(const VideoDocument& document, double time);
std::vector<media::SurfaceFrame> take_retired_images(VideoDocument& document);
// Puts a batch into the cache and trims it to its limit, farthest from the
// wanted keys first, never a wanted key.
void add_thumbnails(VideoWork& work, std::vector<std::pair<std::int64_t, std::optional<media::SurfaceFrame>>> batch);

// The edited frame at a time as PNG bytes, its longer side at most
// `longest`: a blocking job for the background.
Outcome<std::string> frame_png_job(const std::filesystem::path& path, const VideoProbe& probe, const VideoEdit& edit,
                                   double time, std::uint32_t longest);

// Starts an export of the current edit with `settings`; the task yields its
// outcome. Refused at once while the video is not open or an export runs.
// An agent's output, checked and resolved, is reached without following links.
Outcome<runtime::Task<ExportResult>> start_export(const runtime::Entity<VideoDocument>& entity,
                                                  std::filesystem::path output, VideoExport settings, runtime::App& app,
                                                  platform::FolderLinks links = platform::FolderLinks::Followed);
// The same to where the user named in a dialog.
Outcome<runtime::Task<ExportResult>> start_export(const runtime::Entity<VideoDocument>& entity, OutputTarget output,
                                                  VideoExport settings, runtime::App& app);
// Asks a running export to stop.
void stop_export(VideoDocument& document);
// Whether the edit differs from what was last exported.
bool has_unsaved_changes(const VideoDocument& document);

}  // namespace studio
