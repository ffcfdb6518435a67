/*
 * Walks a folder into a sorted list of relative paths, each turned into valid UTF-8 with forward
 * slashes before it is stored, and returns it as a shared read-only snapshot.
 */
#include "search/file_index.h"

#include <algorithm>

#include "base/log.h"
#include "base/utf8.h"
#include "search/walk.h"

namespace search {

std::string slash_path(std::string_view relative) {
    std::string text = base::is_valid_utf8(relative) ? std::string(relative) : base::lossy_utf8(relative);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

FileIndex build_file_index(const std::filesystem::path& folder, std::size_t cap) {
    auto list = std::make_shared<FileList>();
    bool capped = false;
    walk(folder, {}, [&] {
        return [&](const WalkEntry& file) {
            list->push_back(slash_path(file.relative));
            // Checked after the push, so a cap of 3 stops at the third file, and a folder of
            // exactly 3 files counts as capped too.
            if (list->size() >= cap) {
                capped = true;
                return WalkAction::Quit;
            }
            return WalkAction::Continue;
        };
    });
    if (capped)
        QM_LOG_TO("qm_search::file_index", base::log::Level::Warn, "file index capped at {} files for {}", cap,
                  folder.string());
    std::sort(list->begin(), list->end());
    return list;
}

}  // namespace search
