#pragma once

// The documents open in the studio as the agents' methods see them: each
// holds its edit with the history, its export settings and what the
// editors' own code lends it for rendering and saving; the application-wide
// list of open documents; the change-set dispatchers.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/document_folder.h"
#include "runtime/app.h"
#include "studio/edit/image_edit.h"
#include "studio/history.h"
#include "studio/video/edit.h"

namespace studio {

enum class StudioErrorKind {
    // A result could not be written to its file.
    Write = 1,
};
constexpr std::string_view error_domain(StudioErrorKind) { return "studio"; }

// A picture as rendered for an agent: PNG bytes, and the returned picture's
// size over the full rendered size.
struct RenderedPicture {
    std::string png;
    double scale = 1;
};

// What saving a result to a new file reports.
struct SavedFile {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t bytes = 0;
    // What the size cap changed, for a picture.
    std::optional<std::string> note;
    // A video's length.
    double seconds = 0;
};

struct ReplacedOriginal {
    std::uint64_t bytes = 0;
    // The edit changed while the file was being written.
    bool changed_meanwhile = false;
};

template <typename T>
using Job = runtime::Task<Read<T>>;

// The opened picture's pixels and facts, made and read by the picture's own
// code; shared read-only with its background jobs.
struct PictureSource;
// Its canvas render and size estimate under way, kept by the same code.
struct PictureWork;

struct ImageDocument {
    ImageDocument(std::filesystem::path path, std::optional<std::int64_t> workspace_id, runtime::App& app)
        : path(std::move(path)),
          workspace_id(workspace_id),
          root(this->path.parent_path()),
          history(app.shared_clock()),
          touched(app.now()) {}

    std::filesystem::path path;
    // The workspace whose studio window opened it; none for a lone file.
    std::optional<std::int64_t> workspace_id;
    // What a write over the file stays inside, as an agent may have put links
    // on its way: the workspace folder that holds it, else its own folder.
    std::filesystem::path root;
    // That folder, held while the picture is open (opened on its lane once
    // the document is made); none until then, or when it could not be.
    std::optional<platform::DocumentFolder> folder;
    // Until the picture is decoded the document is still opening.
    bool decoded = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    EditHistory<ImageEdit> history;
    ExportSettings export_settings;
    std::uint64_t revision = 0;
    // When it opened, last changed or was last picked by a method.
    runtime::Instant touched;

    std::shared_ptr<const PictureSource> source;
    std::shared_ptr<PictureWork> work;
    // Why the picture could not be opened, with its causes.
    std::optional<std::string> open_error;
    // The edit last written to a file.
    std::optional<ImageEdit> saved_edit;

    // Lent by the picture's own code once it can render and write.
    std::function<Job<RenderedPicture>(ImageEdit edit, std::uint32_t max_side, runtime::App& app)> render;
    std::function<Job<SavedFile>(std::filesystem::path target, ExportSettings settings, runtime::App& app)> save_as;
    std::function<Job<ReplacedOriginal>(runtime::App& app)> replace_original;

    const ImageEdit& edit() const { return history.edit(); }
    // After every recorded change, undo and redo.
    void edit_changed(runtime::Instant now) {
        ++revision;
        touched = now;
    }
};

struct VideoFacts {
    double seconds = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double fps = 0;
    bool sound = false;
    std::size_t frames = 0;
};

// The opened video's state, caches and export, kept by the video's own code.
struct VideoWork;

struct VideoDocument {
    VideoDocument(std::filesystem::path path, std::optional<std::int64_t> workspace_id, runtime::App& app)
        : path(std::move(path)), workspace_id(workspace_id), history(app.shared_clock()), touched(app.now()) {}

    std::filesystem::path path;
    std::optional<std::int64_t> workspace_id;
    // None while the video's facts are being read.
    std::optional<VideoFacts> facts;
    // Why the video could not be opened, with its causes.
    std::optional<std::string> open_error;
    EditHistory<VideoEdit> history;
    VideoExport export_settings;
    runtime::Instant touched;

    // The frame at a source time as PNG, with the edit drawn or, `original`,
    // the upright source frame.
    std::function<Job<std::string>(double time, bool original, std::uint32_t max_side, runtime::App& app)> frame;
    std::function<Job<SavedFile>(std::filesystem::path target, VideoExport settings, runtime::App& app)> save_as;
    std::shared_ptr<VideoWork> work;

    const VideoEdit& edit() const { return history.edit(); }
    void edit_changed(runtime::Instant now) { touched = now; }
};

// A document of either kind.
using DocumentHandle = std::variant<runtime::Entity<ImageDocument>, runtime::Entity<VideoDocument>>;

// The documents opened in this process, in the order of opening; an entry
// dies with its document and is dropped at the next look.
struct StudioDocs {
    std::vector<std::variant<runtime::WeakEntity<ImageDocument>, runtime::WeakEntity<VideoDocument>>> entries;
};

// Adds a newly made document to the list.
void register_document(runtime::App& app, DocumentHandle document);

struct DocumentSummary {
    std::optional<std::int64_t> project_id;
    std::filesystem::path path;
    runtime::Instant changed_at;
    // The edit would change the source.
    bool edited = false;
    bool picture = true;
    // Its opening failed, with this error.
    std::optional<std::string> open_error;
};
DocumentSummary document_summary(const DocumentHandle& document, const runtime::App& app);

// What an agent is told of a document whose opening failed: the opening's own
// error, since asking again would meet it again; none otherwise.
std::optional<std::string> failed_opening(const ImageDocument& document);
std::optional<std::string> failed_opening(const VideoDocument& document);

// The files of every live document of any workspace, as they were opened:
// what no export may write over. Reads no disk.
std::vector<std::filesystem::path> open_document_sources(const runtime::App& app);

// The live documents of a workspace, in the order of opening.
std::vector<DocumentHandle> workspace_documents(runtime::App& app, std::int64_t workspace_id);
// The document a method's params name (`project_id`, `file`), marked as
// used now.
Read<DocumentHandle> pick_document(runtime::App& app, const Json& params);

// The change-set dispatchers `studio.edit` runs inside an update of the
// document; the summary of what changed, or the first refusal.
Read<std::string> edit_image(ImageDocument& document, const Json& changes, runtime::Instant now);
// `ffmpeg` tells whether the formats that need the external tool can be
// written here.
Read<std::string> edit_video(VideoDocument& document, const Json& changes, runtime::Instant now, bool ffmpeg);

// The video export dialog's format choice: stored with the other settings
// brought into range, and told to the document's views when anything differs.
void set_video_export_format(VideoDocument& document, VideoFormat format, runtime::Context<VideoDocument>& cx);
// Any other change of the settings, brought into range the same way.
void set_video_export(VideoDocument& document, VideoExport next, runtime::Context<VideoDocument>& cx);

struct FfmpegTools {
    std::filesystem::path ffmpeg;
    std::filesystem::path ffprobe;
};
// The program the PATH search found, else the first executable regular file
// of that exact name in `folders` (links followed: a package manager's copy
// is often a link to an unpacked build).
std::optional<std::filesystem::path> find_tool(std::optional<std::filesystem::path> found_on_path,
                                               std::string_view name, std::span<const std::filesystem::path> folders);
// The same in the folders where package managers put such programs.
std::optional<std::filesystem::path> find_tool(std::optional<std::filesystem::path> found_on_path,
                                               std::string_view name);
// Both tools, or none unless both are found; looked up once a process.
std::optional<FfmpegTools> find_ffmpeg_tools();
// Whether the in-process encoder writes HEVC (the media libraries were built
// with x265); worked out once a process.
bool hevc_encoder_available();

}  // namespace studio
