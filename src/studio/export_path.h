#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "studio/edit/values.h"

namespace studio {

// Where an agent asks to save a document's result, and what it may reach.
struct ExportTarget {
    // As the agent gave it, relative to the document's folder.
    std::string path;
    std::filesystem::path source;
    std::optional<std::filesystem::path> folder;
    std::vector<std::filesystem::path> workspace_folders;
    bool overwrite = false;
    // The refusal when the target is the document's own file.
    std::string source_message;
    // The files of the other documents open in the studio, refused whatever
    // `overwrite` says.
    std::vector<std::filesystem::path> open_sources;
};

// The file to write, checked to lie in the document's folder or a folder of
// its workspace, the links on the way resolved, with the folders it names
// that do not exist yet made; touches the file system, so it runs on a
// background thread.
Read<std::filesystem::path> check_export_path(const ExportTarget& job);
// The folder `job`'s file is asked for in, as written: where its check and
// its save look, and so the drive whose thread they run on.
std::filesystem::path export_folder(const ExportTarget& job);

// The refusal of a destination that is one of `sources` (the same file,
// through a link or another name too), or none; looks at the disk.
std::optional<std::string> open_source_refusal(const std::filesystem::path& destination,
                                               const std::vector<std::filesystem::path>& sources);

// Where the user asked for a result to be written: the name as it is
// written (the extension added), the files open in the studio then, and
// whether a file already at that very name was agreed to be replaced.
struct OutputTarget {
    std::filesystem::path path = {};
    std::vector<std::filesystem::path> open_sources = {};
    // False when the extension was added after the user answered: a file
    // at the final name was never asked about.
    bool replace_agreed = true;
};

// The target for a path the user chose, `extension` added when its name
// has none; the open documents are read here, on the UI thread.
OutputTarget output_target(const std::filesystem::path& chosen, std::string_view extension,
                           std::vector<std::filesystem::path> open_sources);
// The chosen path, with "." and the extension added when its last name has
// none: "out" becomes "out.mp4", ".mp4" becomes ".mp4.mp4".
std::filesystem::path with_output_extension(const std::filesystem::path& chosen, std::string_view extension);

// Why the target may not be written, or none: it is a document open in
// the studio, or a file nobody was asked to replace; looks at the disk.
std::optional<std::string> output_refusal(const OutputTarget& target);

// Writes a result through a temporary file beside the target and a rename,
// a file replaced is never left half written; refused first as
// `output_refusal` says. Every door that writes a studio result the user
// named comes here.
Read<void> write_export(const OutputTarget& target, std::string_view bytes);

// The size as the Files tool writes it too ("512 bytes", "1.5 KB", "30 KB", "1.0 MB").
std::string size_text(std::uint64_t bytes);

}  // namespace studio
