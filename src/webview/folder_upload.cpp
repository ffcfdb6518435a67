#include "webview/folder_upload.h"

#include <set>
#include <string>
#include <utility>

#include "platform/drive_map.h"
#include "platform/folder_entries.h"
#include "remote/look_handing_over.h"

namespace webview {

namespace fs = std::filesystem;

base::Result<std::vector<fs::path>> upload_walk(const fs::path& folder) {
    std::vector<fs::path> elsewhere;
    // Real folders, as the kernel lands them: a link back up is walked once.
    std::set<std::string> entered;
    std::vector<fs::path> pending{folder};
    bool root = true;
    while (!pending.empty()) {
        const fs::path at = std::move(pending.back());
        pending.pop_back();
        const bool first = std::exchange(root, false);
        // Where the kernel lands the place, never waiting on a drive: a link
        // into one stops at the drive's mount.
        const platform::Landing landed = platform::landing_of(at);
        if (landed.drive && platform::look_guarded_at(*landed.drive)) {
            elsewhere.push_back(landed.path);
            continue;
        }
        // Below the folder the engine passes over what it cannot list, and
        // a link to a file is one file.
        if (!first && (landed.error != 0 ||
                       platform::path_kind(landed.path, platform::Links::Refused) != platform::PathKind::Folder))
            continue;
        if (!entered.insert(landed.path.string()).second) continue;
        std::vector<fs::path> links;
        auto walked = platform::walk_tree(landed.path, [&](const platform::TreeEntry& entry) {
            if (entry.kind == platform::PathKind::Link) links.push_back(entry.path);
            return platform::WalkStep::Enter;
        });
        if (!walked) {
            if (first) return base::fail(std::move(walked.error()));
            continue;
        }
        for (const platform::DriveLeftOut& left : *walked) elsewhere.push_back(left.at);
        pending.insert(pending.end(), std::make_move_iterator(links.begin()), std::make_move_iterator(links.end()));
    }
    return elsewhere;
}

runtime::Task<base::Result<void>> reach_upload_folder(runtime::App& app, fs::path folder) {
    std::set<std::string> walked;
    std::vector<fs::path> pending{std::move(folder)};
    bool root = true;
    while (!pending.empty()) {
        const fs::path at = std::move(pending.back());
        pending.pop_back();
        const bool first = std::exchange(root, false);
        if (!walked.insert(at.string()).second) continue;
        // A part the drive did not give by its deadline would be a part of
        // the folder the page never hears of: the whole upload waits for it
        // or is given up.
        auto walk = remote::walk_handing_over(app, {at}, [at] { return upload_walk(at); });
        remote::Walked<base::Result<std::vector<fs::path>>> done = co_await std::move(walk);
        if (done.unanswered) co_return base::fail(std::move(*done.unanswered));
        if (!done.found) co_return base::fail(fmt::format("{} could not be read.", at.string()));
        if (!*done.found) {
            if (first) co_return base::fail(std::move(done.found->error()));
            continue;
        }
        for (fs::path& place : **done.found) pending.push_back(std::move(place));
    }
    co_return base::Result<void>{};
}

}  // namespace webview
