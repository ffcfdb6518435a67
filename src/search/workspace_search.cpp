#include "search/workspace_search.h"

#include "remote/drive_looks.h"
#include "remote/look_handing_over.h"

namespace search {

FileIndex folder_files(const std::vector<files::WorkspaceRoot>& folders, std::size_t index, std::size_t cap) {
    const files::WorkspaceRoot& folder = folders.at(index);
    auto own = build_file_index(folder.path, cap);
    if (folders.size() == 1) return own;
    auto list = std::make_shared<FileList>();
    list->reserve(own->size());
    for (const auto& path : *own) list->push_back(folder.name + "/" + path);
    return list;
}

// What one folder gives a search that lists the files as it goes: its hits
// (none once the bound is met before it) and its files. Outside the unnamed
// namespace, as a coroutine's frame below holds one.
struct FolderFound {
    base::Result<TextResult> found;
    FileIndex files;
};

namespace {

FileIndex joined(std::vector<FileIndex> parts) {
    if (parts.size() == 1) return std::move(parts.front());
    auto list = std::make_shared<FileList>();
    for (const auto& part : parts) list->insert(list->end(), part->begin(), part->end());
    return list;
}

// Adds `found` to `result`; true once the hits reach the bound.
bool add_hits(TextResult& result, TextResult found) {
    if (found.unanswered && !result.unanswered) result.unanswered = std::move(found.unanswered);
    for (auto& hit : found.hits) result.hits.push_back(std::move(hit));
    if (found.capped) result.capped = true;
    if (result.hits.size() < MAX_TEXT_HITS) return false;
    result.hits.resize(MAX_TEXT_HITS);
    result.capped = true;
    return true;
}

// Folder `index`'s hits; with `listed`, the folder's files as
// `folder_files` gives them, from the same walk.
base::Result<TextResult> one_folder_text_search(const std::vector<files::WorkspaceRoot>& folders, std::size_t index,
                                                std::string_view query, const std::atomic<bool>& cancel,
                                                FileList* listed = nullptr) {
    const files::WorkspaceRoot& folder = folders.at(index);
    auto found = search_text(folder.path, query, cancel, listed);
    if (!found) return found;
    for (auto& hit : found->hits) hit.path = hit_display_path(folders.size(), folder, hit.path);
    if (listed && folders.size() > 1)
        for (auto& path : *listed) path = folder.name + "/" + path;
    return found;
}

FolderFound one_folder_listed(const std::vector<files::WorkspaceRoot>& folders, std::size_t index,
                              std::string_view query, const std::atomic<bool>& cancel, bool hits_wanted) {
    // The hits are all in: a later folder is walked for its names alone.
    if (!hits_wanted) return FolderFound{TextResult{}, folder_files(folders, index)};
    auto files = std::make_shared<FileList>();
    auto found = one_folder_text_search(folders, index, query, cancel, files.get());
    // A query the search refuses walks nothing: the names still count.
    if (!found) return FolderFound{std::move(found), folder_files(folders, index)};
    return FolderFound{std::move(found), std::move(files)};
}

// How long a search of `folder` waits for a drive: one mounted below a
// folder on this computer until its deadline, as someone waits for the
// hits; a folder on a drive until it answers, as it always was.
remote::WalkWait search_wait(const std::filesystem::path& folder) {
    return remote::drive_of(folder) ? remote::WalkWait::Answer : remote::WalkWait::Deadline;
}

// The answer of a search that the door ran, the hits found on this computer
// kept beside the sentence of a drive below that did not answer.
base::Result<TextResult> searched(remote::Walked<base::Result<TextResult>> walked) {
    if (!walked.found) return base::fail(std::move(*walked.unanswered));
    base::Result<TextResult> found = std::move(*walked.found);
    if (found && walked.unanswered) found->unanswered = walked.unanswered->message();
    return found;
}

}  // namespace

FileIndex workspace_files(const std::vector<files::WorkspaceRoot>& folders, std::size_t cap) {
    if (folders.empty()) return std::make_shared<const FileList>();
    std::vector<FileIndex> parts;
    for (std::size_t i = 0; i < folders.size(); ++i) parts.push_back(folder_files(folders, i, cap));
    return joined(std::move(parts));
}

runtime::Task<FileIndex> workspace_files_where_they_lie(runtime::App& app, std::vector<files::WorkspaceRoot> folders,
                                                        std::size_t cap) {
    if (folders.empty()) co_return std::make_shared<const FileList>();
    auto shared = std::make_shared<const std::vector<files::WorkspaceRoot>>(std::move(folders));
    // Every folder's look starts at once, each where it belongs.
    // A drive mounted inside a folder on this computer is walked on its own
    // thread; held past its deadline, the names found on this computer are
    // the folder's. A folder on a drive is waited for, as it always was.
    std::vector<runtime::Task<remote::Walked<FileIndex>>> looks;
    for (std::size_t i = 0; i < shared->size(); ++i) {
        const std::filesystem::path& folder = (*shared)[i].path;
        const remote::WalkWait wait = remote::drive_of(folder) ? remote::WalkWait::Answer : remote::WalkWait::Deadline;
        looks.push_back(remote::walk_handing_over(
            app, {folder}, [shared, i, cap] { return folder_files(*shared, i, cap); }, wait));
    }
    std::vector<FileIndex> parts;
    for (auto& look : looks) {
        remote::Walked<FileIndex> part = co_await std::move(look);
        parts.push_back(part.found ? std::move(*part.found) : std::make_shared<const FileList>());
    }
    co_return joined(std::move(parts));
}

namespace {

using SharedFolders = std::shared_ptr<const std::vector<files::WorkspaceRoot>>;
using TextLook = runtime::Task<remote::Walked<base::Result<TextResult>>>;
using ListedLook = runtime::Task<remote::Walked<FolderFound>>;

// The look at folder `i`'s text, begun now on its thread.
TextLook text_look(runtime::App& app, const SharedFolders& shared, std::size_t i, const std::string& query,
                   const std::shared_ptr<const std::atomic<bool>>& cancel) {
    const std::filesystem::path& folder = (*shared)[i].path;
    return remote::walk_handing_over(
        app, {folder}, [shared, i, query, cancel] { return one_folder_text_search(*shared, i, query, *cancel); },
        search_wait(folder));
}

ListedLook listed_look(runtime::App& app, const SharedFolders& shared, std::size_t i, const std::string& query,
                       const std::shared_ptr<const std::atomic<bool>>& cancel, bool hits_wanted) {
    const std::filesystem::path& folder = (*shared)[i].path;
    return remote::walk_handing_over(
        app, {folder},
        [shared, i, query, cancel, hits_wanted] { return one_folder_listed(*shared, i, query, *cancel, hits_wanted); },
        search_wait(folder));
}

// The searches go on from a first folder's look begun by the caller, not on
// the task's first turn, which the frame drawn for the search's start comes
// before: the walk runs while that frame is drawn.
runtime::Task<base::Result<TextResult>> text_search_from(runtime::App& app, SharedFolders shared, std::string query,
                                                         std::shared_ptr<const std::atomic<bool>> cancel,
                                                         std::optional<TextLook> first) {
    TextResult result;
    // One folder after the other, as the bound on the hits leaves the later
    // ones unsearched.
    for (std::size_t i = 0; i < shared->size(); ++i) {
        TextLook look = i == 0 ? std::move(*first) : text_look(app, shared, i, query, cancel);
        remote::Walked<base::Result<TextResult>> walked = co_await std::move(look);
        base::Result<TextResult> found = searched(std::move(walked));
        if (!found) co_return std::unexpected(std::move(found.error()));
        if (add_hits(result, std::move(*found))) break;
    }
    co_return result;
}

runtime::Task<ListedTextResult> listed_search_from(runtime::App& app, SharedFolders shared, std::string query,
                                                   std::shared_ptr<const std::atomic<bool>> cancel,
                                                   std::optional<ListedLook> first) {
    base::Result<TextResult> result = TextResult{};
    std::vector<FileIndex> parts;
    // Once the bound is met, or the query refused, the later folders are
    // walked for their names alone.
    bool full = false;
    for (std::size_t i = 0; i < shared->size() && (i == 0 ? first.has_value() : !cancel->load()); ++i) {
        ListedLook look = i == 0 ? std::move(*first) : listed_look(app, shared, i, query, cancel, !full);
        remote::Walked<FolderFound> walked = co_await std::move(look);
        FolderFound part =
            walked.found ? std::move(*walked.found)
                         : FolderFound{base::fail(std::move(*walked.unanswered)), std::make_shared<const FileList>()};
        if (walked.found && walked.unanswered && part.found) part.found->unanswered = walked.unanswered->message();
        parts.push_back(std::move(part.files));
        if (full) continue;
        if (!part.found) {
            result = std::unexpected(std::move(part.found.error()));
            full = true;
        } else {
            full = add_hits(*result, std::move(*part.found));
        }
    }
    co_return ListedTextResult{std::move(result),
                               parts.empty() ? std::make_shared<const FileList>() : joined(std::move(parts))};
}

runtime::Task<base::Result<TextResult>> searched_from(TextLook look) {
    remote::Walked<base::Result<TextResult>> walked = co_await std::move(look);
    co_return searched(std::move(walked));
}

}  // namespace

runtime::Task<base::Result<TextResult>> workspace_text_search_where_it_lies(
    runtime::App& app, std::vector<files::WorkspaceRoot> folders, std::string query,
    std::shared_ptr<const std::atomic<bool>> cancel) {
    auto shared = std::make_shared<const std::vector<files::WorkspaceRoot>>(std::move(folders));
    std::optional<TextLook> first;
    if (!shared->empty()) first = text_look(app, shared, 0, query, cancel);
    return text_search_from(app, std::move(shared), std::move(query), std::move(cancel), std::move(first));
}

runtime::Task<ListedTextResult> workspace_text_search_listed_where_it_lies(
    runtime::App& app, std::vector<files::WorkspaceRoot> folders, std::string query,
    std::shared_ptr<const std::atomic<bool>> cancel) {
    auto shared = std::make_shared<const std::vector<files::WorkspaceRoot>>(std::move(folders));
    std::optional<ListedLook> first;
    if (!shared->empty() && !cancel->load()) first = listed_look(app, shared, 0, query, cancel, true);
    return listed_search_from(app, std::move(shared), std::move(query), std::move(cancel), std::move(first));
}

runtime::Task<base::Result<TextResult>> folder_text_search_where_it_lies(
    runtime::App& app, std::vector<files::WorkspaceRoot> folders, std::string scope, std::string query,
    std::shared_ptr<const std::atomic<bool>> cancel) {
    auto split = files::split_display_path(folders, scope);
    if (!split)
        return runtime::Task<base::Result<TextResult>>::ready(
            base::fail(SearchErrorKind::NotAFolder, "not a folder in this workspace"));
    const std::filesystem::path folder = split->first->path;
    TextLook look = remote::walk_handing_over(
        app, {folder},
        [folders = std::move(folders), scope = std::move(scope), query = std::move(query), cancel] {
            return folder_text_search(folders, scope, query, *cancel);
        },
        search_wait(folder));
    return searched_from(std::move(look));
}

std::string hit_display_path(std::size_t folder_count, const files::WorkspaceRoot& folder, std::string_view relative) {
    return files::compose_display_path(folder_count, folder, relative);
}

base::Result<TextResult> workspace_text_search(const std::vector<files::WorkspaceRoot>& folders, std::string_view query,
                                               const std::atomic<bool>& cancel, FileList* listed) {
    TextResult result;
    if (listed) listed->clear();
    bool full = false;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (!listed) {
            auto found = one_folder_text_search(folders, i, query, cancel);
            if (!found) return std::unexpected(std::move(found.error()));
            if (add_hits(result, std::move(*found))) break;
            continue;
        }
        if (full && cancel.load()) break;
        FolderFound part = one_folder_listed(folders, i, query, cancel, !full);
        if (!part.found) return std::unexpected(std::move(part.found.error()));
        listed->insert(listed->end(), part.files->begin(), part.files->end());
        if (!full) full = add_hits(result, std::move(*part.found));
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
