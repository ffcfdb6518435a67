/*
 * Keeps the branch, the open pull request and its checks for the folders that windows list, in one
 * `TaskFacts` entity shared through a weak global. `set_folders` and a repeating timer lead to
 * `refresh`, which groups the folders by drive and starts one `read_facts` job per group. Each job
 * works on copies and returns a map, which `apply_facts` merges into the shared facts, notifying
 * only when something differs. Views look facts up by folder and never wait for a read.
 */
#include "workspace/screen/task_facts.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "base/text.h"
#include "git/branches.h"
#include "git/names.h"
#include "git/runner.h"
#include "remote/drive_looks.h"

namespace workspace::task_facts {

// Gives one spelling to paths that differ only in repeated or trailing slashes: "/a//b/" becomes
// "/a/b". It works on the text alone, so links and ".." are not resolved.
std::string path_key(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    // Only "/" separates: on this system "\\" is a character of a name.
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    // The length test keeps the root "/" from becoming an empty key.
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// Hash and equality must go through the same key, or two spellings of one folder could land in
// different buckets and both be stored.
std::size_t PathHash::operator()(const std::string& path) const { return std::hash<std::string>{}(path_key(path)); }

bool PathEqual::operator()(const std::string& a, const std::string& b) const { return path_key(a) == path_key(b); }

// A failure outranks a pending check, and pending outranks passed: success, failure and queued
// give Failed with a count of 1. No results give none rather than Passed.
std::optional<Checks> classify_checks(const std::vector<std::string>& results) {
    if (results.empty()) return std::nullopt;
    std::uint32_t failed = 0;
    bool pending = false;
    for (const std::string& r : results) {
        if (r == "error" || r == "failure" || r == "timed_out" || r == "cancelled" || r == "action_required")
            ++failed;
        else if (!(r == "success" || r == "neutral" || r == "skipped"))
            pending = true;
    }
    if (failed > 0) return Checks{.state = Checks::State::Failed, .failed = failed};
    if (pending) return Checks{.state = Checks::State::Pending, .failed = 0};
    return Checks{.state = Checks::State::Passed, .failed = 0};
}

namespace {

std::optional<std::string> branch_of(const std::string& folder) {
    if (!git::in_repository(folder)) return std::nullopt;
    return git::current_branch(folder);
}

}  // namespace

// Works in two passes: branches for all folders first, then pull requests if GitHub is to be read.
// A folder outside a repository still gets an entry, so `set_folders` does not take it for unread.
FactsMap read_facts(const std::vector<std::string>& folders, const FactsMap& previous, const store::StoreHandle& store,
                    bool read_github, const PullSource& source) {
    FactsMap out;
    for (const std::string& folder : folders) {
        // Two windows may list the same folder; its branch is read once.
        if (out.contains(folder)) continue;
        FolderFacts facts{.branch = branch_of(folder), .pull = std::nullopt};
        // Between GitHub readings a folder keeps the pull request of the
        // branch it is still on; another branch's would be wrong.
        if (auto before = previous.find(folder); before != previous.end() && before->second.branch == facts.branch)
            facts.pull = before->second.pull;
        out.emplace(folder, std::move(facts));
    }
    if (!read_github || !source.repository || !source.open_pulls) return out;

    // Open pull requests by repository, so several folders of one repository share a single
    // request.
    std::unordered_map<std::string, std::vector<OpenPull>> listed;
    for (auto& [folder, facts] : out) {
        if (!facts.branch) continue;
        std::optional<std::string> repository = source.repository(folder, store);
        // The pull request carried over from the previous facts stays when no repository is found.
        if (!repository) continue;
        auto known = listed.find(*repository);
        if (known == listed.end()) {
            std::optional<std::vector<OpenPull>> pulls = source.open_pulls(*repository, store);
            // A failed listing is stored as an empty one: the repository is not asked again in
            // this pass, and its folders end without a pull request.
            known = listed.emplace(*repository, pulls ? std::move(*pulls) : std::vector<OpenPull>{}).first;
        }
        const auto match = std::find_if(known->second.begin(), known->second.end(),
                                        [&](const OpenPull& p) { return p.head_ref == *facts.branch; });
        if (match == known->second.end()) {
            facts.pull.reset();
            continue;
        }
        // Stays none when there is no reader, the read fails or there are no results; the pull
        // request is still recorded.
        std::optional<Checks> checks;
        if (source.checks)
            if (auto results = source.checks(*repository, match->head_sha, store)) checks = classify_checks(*results);
        facts.pull = PullFacts{.checks = checks, .url = match->url, .number = match->number, .draft = match->draft};
    }
    return out;
}

runtime::Entity<TaskFacts> TaskFacts::get_or_make(runtime::App& app, const store::StoreHandle& store) {
    // The global holds only a weak handle, so the entity lives as long as its users keep it; once
    // it is gone, the next call makes a new one and replaces the global.
    if (const auto* global = app.try_global<TaskFactsGlobal>())
        if (auto live = global->facts.upgrade()) return live;
    auto entity = app.new_entity<TaskFacts>([&](runtime::Context<TaskFacts>& cx) {
        TaskFacts facts(store);
        facts.m_timer = cx.spawn([](runtime::WeakEntity<TaskFacts> self, runtime::App& app) -> runtime::Task<void> {
            for (;;) {
                // The wait comes first, so the first reading is left to `set_folders`. The loop
                // holds the entity weakly and ends when the update finds it gone.
                co_await app.timer(refresh_interval);
                if (!self.update(app, [](TaskFacts& f, runtime::Context<TaskFacts>& cx) { f.refresh(false, cx); }))
                    co_return;
            }
        });
        return facts;
    });
    app.set_global(TaskFactsGlobal{.facts = entity.downgrade()});
    return entity;
}

void TaskFacts::set_folders(std::uint64_t window, std::vector<std::string> folders, runtime::Context<TaskFacts>& cx) {
    m_folders[window] = std::move(folders);
    // Only a folder without facts starts a read at once, and that read includes GitHub. One
    // refresh covers every window's folders, hence the return after the first hit.
    for (const auto& [_, list] : m_folders)
        for (const std::string& folder : list)
            if (!m_facts.contains(folder)) {
                refresh(true, cx);
                return;
            }
}

// The facts of the window's folders stay until a later refresh prunes them.
void TaskFacts::forget_window(std::uint64_t window) { m_folders.erase(window); }

const FolderFacts* TaskFacts::facts_of(std::string_view folder) const {
    auto found = m_facts.find(std::string(folder));
    return found == m_facts.end() ? nullptr : &found->second;
}

// Returns a copy, so the caller holds nothing that a later refresh could change or erase.
std::optional<FolderFacts> TaskFacts::for_folder(std::string_view folder, const runtime::App& app) {
    const auto* global = app.try_global<TaskFactsGlobal>();
    if (!global) return std::nullopt;
    auto facts = global->facts.upgrade();
    if (!facts) return std::nullopt;
    const FolderFacts* found = facts.read(app).facts_of(folder);
    return found ? std::optional(*found) : std::nullopt;
}

void TaskFacts::refresh(bool read_github, runtime::Context<TaskFacts>& cx) {
    // The folders on no drive are read together on the shared workers, each
    // drive's on that drive's own thread: a drive that does not answer holds
    // up only the facts of its own folders. A read still under way is not
    // asked again.
    std::map<std::string, std::vector<std::string>> by_lane;
    std::unordered_set<std::string, PathHash, PathEqual> listed;
    for (const auto& [_, list] : m_folders)
        for (const std::string& folder : list) {
            // Folders on no drive share the lane with the empty name.
            by_lane[remote::drive_of(folder).value_or("")].push_back(folder);
            listed.insert(folder);
        }
    // Skipped lanes keep their present facts, and a folder newly added to one waits for a later
    // refresh.
    std::erase_if(by_lane, [&](const auto& lane) {
        const auto read = m_reads.find(lane.first);
        return read != m_reads.end() && read->second.is_pending();
    });
    // With every lane busy nothing starts, and the refresh is not counted towards the next GitHub
    // reading.
    if (!listed.empty() && by_lane.empty()) return;
    // Pruning comes before the empty test below, so that facts are also cleared when the last
    // folder goes.
    std::erase_if(m_facts, [&](const auto& entry) { return !listed.contains(entry.first); });
    if (listed.empty()) return;
    ++m_refreshes;
    const bool github = read_github || m_refreshes % github_every == 0;
    runtime::App& app = cx;
    const PullSource* installed = app.try_global<PullSource>();
    for (auto& [lane, list] : by_lane) {
        // Must be taken before the list is moved into the job below.
        const std::filesystem::path where = list.front();
        auto look = remote::look_at(app, where,
                                    [list = std::move(list), previous = m_facts, store = m_store, github,
                                     source = installed ? *installed : PullSource{}] {
                                        return read_facts(list, previous, store, github, source);
                                    });
        // Keeping the task under its lane is what lets the next refresh and `refreshing` see that
        // the read is pending.
        m_reads[lane] = cx.spawn([look = std::move(look)](runtime::WeakEntity<TaskFacts> self,
                                                          runtime::App& app) mutable -> runtime::Task<void> {
            FactsMap facts = co_await std::move(look);
            (void)self.update(
                app, [&](TaskFacts& f, runtime::Context<TaskFacts>& cx) { f.apply_facts(std::move(facts), cx); });
        });
    }
}

bool TaskFacts::refreshing() const {
    return std::ranges::any_of(m_reads, [](const auto& read) { return read.second.is_pending(); });
}

// Folders missing from the map are left alone, since each lane reports only its own.
void TaskFacts::apply_facts(FactsMap facts, runtime::Context<TaskFacts>& cx) {
    bool changed = false;
    for (auto& [folder, read] : facts) {
        // An existing entry is not overwritten here, so the old and new facts can still be
        // compared below.
        auto [at, added] = m_facts.try_emplace(folder, read);
        if (added) {
            changed = true;
        } else if (!(at->second == read)) {
            at->second = std::move(read);
            changed = true;
        }
    }
    if (changed) cx.notify();
}

}  // namespace workspace::task_facts
