#pragma once

// The picture document's own work: reading the file in the background,
// lending the document its renders and writes, saving a result beside or
// over the original through a temporary file, and the app-icon set.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "media/frame.h"
#include "platform/root.h"
#include "runtime/app.h"
#include "studio/document.h"
#include "studio_picture/fit.h"
#include "studio_picture/picture.h"

namespace studio {

struct PictureSource {
    SharedPicture full;
    SharedPicture display;
    media::SurfaceFrame original_image;
    std::optional<std::string_view> loss_note;
    // The format it can be written back in, none for a kind only read.
    std::optional<Format> format;
    // The file's own kind as read ("PNG", "QOI").
    std::string_view kind;
    std::uint64_t bytes = 0;
};

inline constexpr std::string_view format_names[] = {"PNG", "JPEG", "WebP", "GIF", "BMP", "TIFF", "ICO"};
inline constexpr std::string_view format_descriptions[] = {"Exact; best for screenshots",
                                                           "Smallest for photos",
                                                           "Exact, and smaller than PNG",
                                                           "256 colors",
                                                           "Uncompressed",
                                                           "For print and archives",
                                                           "Windows and website icons"};
std::optional<Format> format_from_extension(std::string_view extension);
// The last component names a format by its extension (the name only).
bool is_picture_path(const std::filesystem::path& path);

// Makes the document, lists it for the agents' methods and starts reading.
// Of `workspace_folders`, the one that holds the file is its root.
runtime::Entity<ImageDocument> open_image_document(runtime::App& app, std::filesystem::path path,
                                                   std::optional<std::int64_t> workspace_id,
                                                   std::span<const std::filesystem::path> workspace_folders = {});
// Reads the document's file again as its source.
void read_picture(const runtime::Entity<ImageDocument>& entity, runtime::App& app);

// The full-quality result of the current edit; fails at once while the
// picture is not open.
Read<runtime::Task<Read<Picture>>> render_result(const ImageDocument& document, runtime::App& app);

// Writes a result to `path` through `platform::AtomicFile`; `keep` carries
// the mode and owner of a new file, a file written over keeps its own.
// Links at the path followed (`PathLinks::Followed`: the user's path, a link
// there followed to the file it names and the folder's links resolved), or
// refused (a path already checked and resolved, an agent's export: a link
// put at it or on the way since replaced or refused, never followed).
// `where` says whether the path lies beneath a folder an agent can change
// (the original's workspace), where everything is reached from the folder's
// root, a link there followed only while it stays inside, or is the user's
// own (`platform::Unconfined`), written as named; never left out.
struct FileFacts {
    mode_t mode = 0644;
    std::optional<std::pair<uid_t, gid_t>> owner;
};
enum class PathLinks { Followed, Refused };
// A folder named by its path, its root opened where the write runs (off
// the UI thread: it may lie on a drive).
struct BeneathFolder {
    std::filesystem::path root;
};
using PictureHome = std::variant<BeneathFolder, platform::Unconfined>;
Read<void> write_picture_file(const std::filesystem::path& path, std::string_view bytes, bool overwrite,
                              const FileFacts& keep, PathLinks links, const PictureHome& where);

Job<EncodedPicture> save_to(const runtime::Entity<ImageDocument>& entity, std::filesystem::path path,
                            ExportSettings settings, bool overwrite, runtime::App& app, PathLinks links,
                            PictureHome where);

struct SavedOver {
    EncodedPicture saved;
    // The edit changed while the file was written.
    bool changed = false;
};
// Refuses at once what would lose something or cannot be written.
Read<Job<SavedOver>> save_over(const runtime::Entity<ImageDocument>& entity, runtime::App& app);

// The copy's picture: 8-bit RGBA PNG at the fast setting.
Job<std::string> copy_png(const runtime::Entity<ImageDocument>& entity, runtime::App& app);

// The icon set in a new "AppIcons" folder under `folder`; its path.
Read<std::filesystem::path> make_app_icons(const Picture& picture, const std::filesystem::path& folder);
// One icon at `path` inside the set's folder `set`, reached beneath it.
Read<void> save_icon_png(const Picture& picture, const platform::Root& set, const std::filesystem::path& path);

}  // namespace studio
