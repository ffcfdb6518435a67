/*
 * Works on data handed in, apart from the notice queue, which is a global of the app. The git
 * check goes in steps: git_check_input takes a snapshot of ids and folders, same_git_check_input
 * compares two such snapshots, and find_git_workspaces looks at the folders themselves. Notices go
 * through post_agent_notice into a bounded queue, and a reader brings its own `seen` number to
 * read_agent_notices, so several readers can follow the one queue without taking notices from each
 * other.
 */
#include "workspace/operations/housekeeping.h"

#include <algorithm>

#include "base/siphash.h"
#include "workspace/operations/tasks.h"
#include "workspace/screen/active_folder.h"

namespace workspace {

std::vector<std::int64_t> idle_workspaces(const std::map<std::int64_t, runtime::Instant>& left_at,
                                          const std::map<std::int64_t, ActivitySummary>& activity,
                                          const std::function<std::optional<bool>(std::int64_t)>& screen_is_idle,
                                          runtime::Instant now, runtime::Duration limit) {
    std::vector<std::int64_t> idle;
    for (const auto& [id, left] : left_at) {
        // A workspace with no entry in `activity` counts as having nothing running or waiting.
        if (auto a = activity.find(id); a != activity.end() && (a->second.running != 0 || a->second.waiting != 0))
            continue;
        const runtime::Duration elapsed = left > now ? runtime::Duration::zero() : now - left;
        // Exactly the limit is enough: with 1800 seconds, a workspace left 1800 seconds ago goes
        // on to the screen check and one left 1799 seconds ago does not.
        if (elapsed < limit) continue;
        // None: the workspace has no screen to close.
        if (screen_is_idle(id).value_or(false)) idle.push_back(id);
    }
    return idle;
}

GitCheckInput git_check_input(const std::vector<store::Project>& projects) {
    GitCheckInput input;
    input.reserve(projects.size());
    for (const auto& project : projects) input.push_back({.id = project.id, .folders = listed_folders(project)});
    return input;
}

bool same_git_check_input(const GitCheckInput& a, const GitCheckInput& b) {
    // path's == walks the components, so repeated separators do not count.
    return std::ranges::equal(
        a, b, [](const WatchedFolders& x, const WatchedFolders& y) { return x.id == y.id && x.folders == y.folders; });
}

std::set<std::int64_t> find_git_workspaces(const GitCheckInput& input) {
    std::set<std::int64_t> found;
    for (const auto& [id, folders] : input)
        if (std::ranges::any_of(folders, [](const auto& f) { return counts_as_repository(f); })) found.insert(id);
    return found;
}

void post_agent_notice(runtime::App& app, std::int64_t workspace) {
    if (!app.has_global<AgentNotices>()) app.set_global(AgentNotices{});
    app.update_global<AgentNotices>([&](AgentNotices& queue) {
        // Numbers keep counting when the oldest notice goes, so the front's number shows what was
        // lost: after 300 posts the queue holds 44 to 299.
        if (queue.notices.size() == AgentNotices::capacity) queue.notices.pop_front();
        queue.notices.emplace_back(queue.next++, workspace);
    });
}

NoticeReading read_agent_notices(const AgentNotices& queue, std::uint64_t& seen) {
    NoticeReading reading;
    const std::uint64_t last = seen;
    // Moved before the first return, so a reader told to reload everything also starts from here
    // next time.
    seen = queue.next;
    if (queue.notices.empty()) return reading;
    // A reader at 40 with 44 in front missed 40 to 43 and cannot know which workspaces they named;
    // a reader at 44 missed nothing.
    if (queue.notices.front().first > last) {
        reading.reload_every_screen = true;
        reading.any = true;
        return reading;
    }
    for (const auto& [number, workspace] : queue.notices)
        if (number >= last) reading.workspaces.push_back(workspace);
    // std::unique only drops equal neighbours, so the ids are sorted first.
    std::sort(reading.workspaces.begin(), reading.workspaces.end());
    reading.workspaces.erase(std::unique(reading.workspaces.begin(), reading.workspaces.end()),
                             reading.workspaces.end());
    reading.any = !reading.workspaces.empty();
    return reading;
}

// Joins the facts into one byte string and hashes it. The order of the agents counts, so a caller
// should list them in a steady order.
std::uint64_t terminal_agents_fingerprint(const std::vector<TerminalAgentFacts>& agents) {
    std::string bytes;
    // Low byte first, whatever the machine's own byte order.
    auto feed_u64 = [&](std::uint64_t v) {
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    // The closing 0xFF never occurs in UTF-8, so "ab" then "c" and "a" then "bc" give different
    // bytes.
    auto feed_text = [&](const std::string& text) {
        bytes += text;
        bytes.push_back(static_cast<char>(0xFF));
    };
    // The leading 1 or 0 keeps an empty text apart from none.
    auto feed_optional = [&](const std::optional<std::string>& text) {
        feed_u64(text ? 1 : 0);
        if (text) feed_text(*text);
    };
    for (const auto& agent : agents) {
        feed_text(agent.key);
        bytes.push_back(static_cast<char>(agent.state));
        feed_optional(agent.first);
        feed_optional(agent.second);
    }
    return base::siphash13(0, 0, bytes);
}

}  // namespace workspace
