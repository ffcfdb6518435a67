#pragma once

// Writing an edited video into a new file: the output plan, the walk over
// the kept parts frame by frame, the GIF or video sink, and the move of the
// finished temporary file into place. Also the "studio-export" thread that
// runs one export and hands back its outcome.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/replace_file.h"
#include "runtime/channel.h"
#include "studio/video/edit.h"
#include "studio_video/probe.h"
#include "studio_video/writer.h"

namespace studio {

// Shared by the UI and the export thread.
struct ExportProgress {
    // Thousandths of the work, written by the export.
    std::atomic<std::uint32_t> permille{0};
    // Set by the UI: the export ends with "Stopped." at its next frame.
    std::atomic<bool> stop{false};
};

struct ExportOutcome {
    std::filesystem::path path;
    // The destination asked for, when the file had to go beside it.
    std::optional<std::filesystem::path> requested;
    std::uint64_t bytes = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double duration = 0;
};
// The outcome, or the error with its causes as one text.
using ExportResult = std::variant<ExportOutcome, std::string>;

VideoPlan plan_video_output(const VideoProbe& probe, const VideoEdit& edit, const VideoExport& settings);
// `links` says whether links on the way to the destination's folder are
// followed: an agent's destination was checked and resolved, so none are.
Outcome<ExportOutcome> render_video(const std::filesystem::path& source, const VideoProbe& probe, const VideoEdit& edit,
                                    const VideoExport& settings, const std::filesystem::path& destination,
                                    ExportProgress& progress,
                                    platform::FolderLinks links = platform::FolderLinks::Followed);

struct ExportJob {
    std::filesystem::path source;
    VideoProbe probe;
    VideoEdit edit;
    VideoExport settings;
    std::filesystem::path destination;
    std::shared_ptr<ExportProgress> progress;
    runtime::OneshotSender<ExportResult> reply;
    platform::FolderLinks folder_links = platform::FolderLinks::Followed;
    // The files of the other documents open in the studio.
    std::vector<std::filesystem::path> open_sources;
    // False when a file at the destination was never asked about.
    bool replace_agreed = true;
};
// An export in its three steps, split where they look: the first and the
// last look at the destination's folder by name, and so belong where a look
// at that folder runs (a drive's own thread for a folder on a drive); the
// frames go through the descriptor of the file already made, on the
// export's own thread, which a slow drive holds up alone and whose minutes
// of writing keep nothing else of that drive's waiting.
//
// Refuses a destination that is the source or another open document's
// file, else makes the temporary file beside it.
Outcome<platform::AtomicFile> prepare_export(const ExportJob& job);
// Writes the edited video into `temporary`; the plan it was written to.
Outcome<VideoPlan> render_into(platform::AtomicFile& temporary, const std::filesystem::path& source,
                               const VideoProbe& probe, const VideoEdit& edit, const VideoExport& settings,
                               const std::filesystem::path& destination, ExportProgress& progress);
// The finished file moved onto the destination, or beside it when that stays locked.
Outcome<ExportOutcome> place_export(platform::AtomicFile& temporary, const std::filesystem::path& destination,
                                    const VideoPlan& plan, ExportProgress& progress);

// The three in a row on the calling thread, then the one outcome sent; a
// gone receiver drops it.
void export_worker(ExportJob job);

// Runs `hold` on the rendering thread before each frame, ahead of its stop
// check: a test holds a render there, as a drive that stops answering
// holds its writes. An empty one ends it.
void set_before_frame_for_tests(std::function<void()> hold);

}  // namespace studio
