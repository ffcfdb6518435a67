/*
 * Turns a workspace's folders into labelled ones and maps display paths back to file system paths
 * through those labels. The main folder goes in first, so it keeps its plain label and later
 * namesakes are numbered. Resolving takes the same labelled list and builds the path from text
 * alone, without looking at the disk.
 */
#include "agent/connection/workspace_folders.h"

#include <fmt/format.h>

namespace agent {

std::vector<LabelledFolder> folder_labels(const std::vector<FolderSpec>& folders) {
    std::vector<LabelledFolder> out;
    out.reserve(folders.size());
    const auto taken = [&](std::string_view label) {
        for (const LabelledFolder& f : out)
            if (f.label == label) return true;
        return false;
    };
    for (const FolderSpec& folder : folders) {
        std::string label;
        if (folder.label) {
            label = *folder.label;
        } else {
            // A path such as "/a/b/" keeps its trailing separator when normalised and so has an
            // empty file name; its parent "/a/b" then gives "b". The root has no name either way
            // and ends as "folder".
            std::filesystem::path name = folder.path.lexically_normal().filename();
            if (name.empty()) name = folder.path.lexically_normal().parent_path().filename();
            label = name.empty() || name == "/" ? "folder" : path_text(name);
        }
        if (taken(label)) {
            // Three folders named "src" become "src", "src 2" and "src 3". A given label is
            // numbered in the same way, and a number already in use is passed over.
            for (int n = 2;; ++n) {
                std::string numbered = fmt::format("{} {}", label, n);
                if (!taken(numbered)) {
                    label = std::move(numbered);
                    break;
                }
            }
        }
        out.push_back({std::move(label), folder.path, folder.flag});
    }
    return out;
}

std::vector<LabelledFolder> workspace_folders(const WorkspaceContext& workspace) {
    std::vector<FolderSpec> specs;
    specs.push_back({workspace.main.path, workspace.main.flag,
                     workspace.scratch ? std::optional<std::string>("Scratch") : std::nullopt});
    for (const WorkspaceFolder& folder : workspace.further) specs.push_back({folder.path, folder.flag, std::nullopt});
    return folder_labels(specs);
}

std::optional<std::filesystem::path> resolve_display_path(const std::vector<LabelledFolder>& folders,
                                                          std::string_view display_path) {
    if (folders.empty()) return std::nullopt;
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    // The bound includes the size itself: a text that is empty or ends in "/" gets one last empty
    // part, which is dropped.
    while (at <= display_path.size()) {
        std::size_t slash = display_path.find('/', at);
        if (slash == std::string_view::npos) slash = display_path.size();
        std::string_view part = display_path.substr(at, slash - at);
        // Dropping empty parts makes "/a//b" the same as "a/b", so a leading slash does not make
        // the text absolute.
        if (!part.empty() && part != ".") parts.push_back(part);
        at = slash + 1;
    }
    std::filesystem::path out;
    std::size_t first = 0;
    // A single folder's label is not looked at: "src/x" means the subfolder "src" even when the
    // folder is itself labelled "src". An empty text gives the folder itself.
    if (folders.size() == 1) {
        out = folders.front().path;
    } else {
        if (parts.empty()) return std::nullopt;
        const LabelledFolder* match = nullptr;
        for (const LabelledFolder& folder : folders)
            if (folder.label == parts.front()) {
                match = &folder;
                break;
            }
        if (!match) return std::nullopt;
        out = match->path;
        first = 1;
    }
    for (std::size_t i = first; i < parts.size(); ++i) out /= std::string(parts[i]);
    return out;
}

}  // namespace agent
