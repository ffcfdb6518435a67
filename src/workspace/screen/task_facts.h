#pragma once

// What the open windows' folders are on: for every folder, its git branch
// and the open pull request of that branch with how its checks stand. One
// entity for the application, fed by every window with its folders; it reads
// branches every 15 seconds and asks GitHub every twelfth time, or at once
// for a folder it knows nothing of. The title bar and the Bridge read it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/app.h"
#include "runtime/hooks.h"
#include "store/handle.h"

namespace workspace::task_facts {

struct Checks {
    enum class State : std::uint8_t { Passed, Failed, Pending };
    State state = State::Passed;
    // Meaningful for Failed only.
    std::uint32_t failed = 0;
    friend bool operator==(const Checks& a, const Checks& b) {
        return a.state == b.state && (a.state != State::Failed || a.failed == b.failed);
    }
};

struct PullFacts {
    std::optional<Checks> checks = {};
    std::string url = {};
    std::uint64_t number = 0;
    bool draft = false;
    friend bool operator==(const PullFacts&, const PullFacts&) = default;
};

struct FolderFacts {
    std::optional<std::string> branch = {};
    std::optional<PullFacts> pull = {};
    friend bool operator==(const FolderFacts&, const FolderFacts&) = default;
};

// Folder paths as keys: the same components split at "/" only, a trailing
// or doubled separator ignored, letters as they are.
std::string path_key(std::string_view path);

struct PathHash {
    std::size_t operator()(const std::string& path) const;
};
struct PathEqual {
    bool operator()(const std::string& a, const std::string& b) const;
};
using FactsMap = std::unordered_map<std::string, FolderFacts, PathHash, PathEqual>;

// An open pull request as GitHub lists it.
struct OpenPull {
    std::string head_ref = {};
    std::string head_sha = {};
    std::string url = {};
    std::uint64_t number = 0;
    bool draft = false;
};

// The GitHub side of the facts; until the GitHub client installs it as this
// global, no folder has a pull request. Each runs on the background
// executor. `repository` answers the "<host>/<owner>/<name>" key of the
// folder's remote with a saved account, or none; `open_pulls` the open pull
// requests, most recently updated first (none when the request failed);
// `checks` the result texts of a commit's checks, none when unreadable (a
// check without a result is an empty text).
struct PullSource {
    std::function<std::optional<std::string>(const std::filesystem::path& folder, const store::StoreHandle& store)>
        repository;
    std::function<std::optional<std::vector<OpenPull>>(const std::string& repository, const store::StoreHandle&)>
        open_pulls;
    std::function<std::optional<std::vector<std::string>>(const std::string& repository, const std::string& sha,
                                                          const store::StoreHandle&)>
        checks;
};
QM_HOOK(workspace::task_facts, PullSource);

// Failed with the count when any failed, else Pending when any runs, else
// Passed; none for no checks at all.
std::optional<Checks> classify_checks(const std::vector<std::string>& results);

// Background: the facts of the folders, carrying over the pull request of a
// folder whose branch stayed the same when GitHub is not read.
FactsMap read_facts(const std::vector<std::string>& folders, const FactsMap& previous, const store::StoreHandle& store,
                    bool read_github, const PullSource& source);

class TaskFacts {
public:
    static constexpr runtime::Duration refresh_interval = std::chrono::seconds(15);
    static constexpr std::uint32_t github_every = 12;

    explicit TaskFacts(store::StoreHandle store) : m_store(std::move(store)) {}

    // The live entity, made (with its timer loop) when there is none; the
    // global holds it weakly, so it lives as long as its holders.
    static runtime::Entity<TaskFacts> get_or_make(runtime::App& app, const store::StoreHandle& store);

    void set_folders(std::uint64_t window, std::vector<std::string> folders, runtime::Context<TaskFacts>& cx);
    void forget_window(std::uint64_t window);
    void refresh(bool read_github, runtime::Context<TaskFacts>& cx);
    // Puts a finished read of some folders in place (the others keep theirs);
    // facts equal to those held change nothing.
    void apply_facts(FactsMap facts, runtime::Context<TaskFacts>& cx);

    const FolderFacts* facts_of(std::string_view folder) const;
    // The facts of a folder in the application's entity; none without one.
    static std::optional<FolderFacts> for_folder(std::string_view folder, const runtime::App& app);
    const FactsMap& facts() const { return m_facts; }
    std::uint32_t refreshes() const { return m_refreshes; }
    bool refreshing() const;

private:
    // The reads under way: of the folders on no drive (under "") and of
    // each drive's.
    std::map<std::string, runtime::Task<void>> m_reads;
    runtime::Task<void> m_timer;
    store::StoreHandle m_store;
    FactsMap m_facts;
    std::unordered_map<std::uint64_t, std::vector<std::string>> m_folders;
    std::uint32_t m_refreshes = 0;
};

// The global's weak handle to the one entity.
struct TaskFactsGlobal {
    runtime::WeakEntity<TaskFacts> facts;
};

}  // namespace workspace::task_facts
