#pragma once

// The repository triggers' news: a folder's HEAD that moved, a pull request
// newly open, failed checks on the commit at HEAD. git and GitHub are asked
// on a background thread; what they answer is compared on the UI thread with
// what was seen before.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "store/handle.h"
#include "store/schedules.h"

namespace workspace::schedules {

// GitHub is asked at the 1st, 11th, 21st … evaluation: about every 5 minutes.
inline constexpr std::uint32_t github_every = 10;

struct FolderList {
    std::int64_t project_id = 0;
    std::vector<std::filesystem::path> folders;
};

struct WatchRequest {
    std::vector<FolderList> commits;
    std::vector<FolderList> pulls;
    std::vector<FolderList> checks;
    store::StoreHandle store;
};

struct HeadReading {
    std::int64_t project_id = 0;
    std::filesystem::path folder;
    std::string commit;
};
struct OpenPull {
    std::uint64_t number = 0;
    std::string title;
    std::string author;
};
struct PullsReading {
    std::int64_t project_id = 0;
    std::vector<OpenPull> open;
};
struct ChecksReading {
    std::int64_t project_id = 0;
    std::string commit;
    std::vector<std::string> failing;
};
struct WatchResult {
    std::vector<HeadReading> heads;
    std::vector<PullsReading> pulls;
    std::vector<ChecksReading> checks;
};

// The folders of each project that reads, in the order of the ids: the
// Chats workspace only its added ones.
std::vector<FolderList> project_folder_lists(const store::StoreHandle& store, const std::vector<std::int64_t>& ids);
// Blocking: git and GitHub.
WatchResult watch_repositories(const WatchRequest& request);

// The distinct projects of the loaded schedules whose timing is `T`, ascending.
template <class T>
std::vector<std::int64_t> projects_with(const std::vector<store::Schedule>& loaded) {
    std::vector<std::int64_t> ids;
    for (const auto& schedule : loaded)
        if (std::holds_alternative<T>(schedule.timing)) ids.push_back(schedule.project_id);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

}  // namespace workspace::schedules
