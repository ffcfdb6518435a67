#include "search/workspace_search.h"

namespace search {

FileIndex workspace_files(const std::vector<files::WorkspaceRoot>& folders, std::size_t cap) {
    if (folders.empty()) return std::make_shared<const FileList>();
    if (folders.size() == 1) return build_file_index(folders.front().path, cap);
    auto list = std::make_shared<FileList>();
    for (const auto& folder : folders) {
        auto index = build_file_index(folder.path, cap);
        list->reserve(list->size() + index->size());
        for (const auto& path : *index) list->push_back(folder.name + "/" + path);
    }
    return list;
}

std::string hit_display_path(std::size_t folder_count, const files::WorkspaceRoot& folder, std::string_view relative) {
    return files::compose_display_path(folder_count, folder, relative);
}

base::Result<TextResult> workspace_text_search(const std::vector<files::WorkspaceRoot>& folders, std::string_view query,
                                               const std::atomic<bool>& cancel, FileList* listed) {
    TextResult result;
    if (listed) listed->clear();
    auto list_folder = [&](const files::WorkspaceRoot& folder, FileList paths) {
        if (folders.size() == 1) {
            *listed = std::move(paths);
            return;
        }
        listed->reserve(listed->size() + paths.size());
        for (const auto& path : paths) listed->push_back(folder.name + "/" + path);
    };
    for (const auto& folder : folders) {
        if (result.capped) {
            // The hits are all in: the later folders are walked for their names alone.
            if (listed && !cancel.load()) list_folder(folder, *build_file_index(folder.path));
            continue;
        }
        FileList paths;
        auto found = search_text(folder.path, query, cancel, listed ? &paths : nullptr);
        if (!found) return std::unexpected(std::move(found.error()));
        if (listed) list_folder(folder, std::move(paths));
        for (auto& hit : found->hits) {
            hit.path = hit_display_path(folders.size(), folder, hit.path);
            result.hits.push_back(std::move(hit));
        }
        if (found->capped) result.capped = true;
        if (result.hits.size() >= MAX_TEXT_HITS) {
            result.hits.resize(MAX_TEXT_HITS);
            result.capped = true;
        }
    }
    return result;
}

base::Result<TextResult> folder_text_search(const std::vector<files::WorkspaceRoot>& folders, std::string_view scope,
                                            std::string_view query, const std::atomic<bool>& cancel) {
    auto split = files::split_display_path(folders, scope);
    if (!split) return std::unexpected(base::Error(SearchErrorKind::NotAFolder, "not a folder in this workspace"));
    const auto& [folder, inner_view] = *split;
    std::string inner(inner_view);
    while (inner.ends_with('/')) inner.pop_back();
    auto found = search_text(inner.empty() ? folder->path : folder->path / inner, query, cancel);
    if (!found) return found;
    for (auto& hit : found->hits) {
        std::string relative = inner.empty() ? std::move(hit.path) : inner + "/" + hit.path;
        hit.path = hit_display_path(folders.size(), *folder, relative);
    }
    return found;
}

}  // namespace search
