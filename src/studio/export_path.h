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

// The refusal of a destination that is one of `sources` (the same file,
// through a link or another name too), or none; looks at the disk.
std::optional<std::string> open_source_refusal(const std::filesystem::path& destination,
                                               const std::vector<std::filesystem::path>& sources);

// Writes a result to the checked target through a temporary file beside it
// and a rename: a file replaced with overwrite is never left half written.
Read<void> write_export(const std::filesystem::path& target, std::string_view bytes);

// The size as the Files tool writes it too ("512 bytes", "1.5 KB", "30 KB", "1.0 MB").
std::string size_text(std::uint64_t bytes);

}  // namespace studio
