/*
 * Walks the agents' log folders for recently written files, matches each against the process-wide
 * cache and reads only those whose size or time differ. The scan thread finds candidates and
 * splits them into unchanged entries and jobs; worker threads then take the jobs by a shared
 * counter. Their results and the unchanged entries become the new cache, from which the records
 * are built last. One lock is held through the whole scan, because entries are moved out of the
 * cache and put back only after the reading.
 */
#include "agent/cli_sessions/usage_scan.h"

#include <sys/stat.h>

#include <chrono>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "agent/cli_sessions/cli_sessions.h"
#include "agent/cli_sessions/files.h"
#include "agent/cli_sessions/usage_cache.h"
#include "base/cores.h"
#include "base/errno_text.h"
#include "base/log.h"
#include "base/utf8.h"
#include "platform/folder_entries.h"
#include "platform/path_facts.h"

namespace agent {

namespace fs = std::filesystem;

namespace {

// Folders at depth 0 to 4 have their subfolders queued, so the deepest folder listed is at depth
// 5.
constexpr int max_walk_depth = 4;
constexpr unsigned max_workers = 8;

// The scan lock guards the process's cache from the load to the last lookup.
std::mutex g_scan_lock;
UsageCache& process_cache() {
    static UsageCache cache;
    return cache;
}

// Found by the walk and looked up twice: first to match the cache, then to build the records in
// walk order.
struct Candidate {
    std::string path;
    UsageAgent agent;
};

// Walks a root and the folders up to five levels below it, the last folder
// added listed first.
void walk_root(const fs::path& root, UsageAgent agent, fs::file_time_type cutoff, std::vector<Candidate>& out) {
    std::vector<std::pair<fs::path, int>> stack{{root, 0}};
    while (!stack.empty()) {
        auto [folder, depth] = std::move(stack.back());
        stack.pop_back();
        auto entries = platform::folder_entries(folder, platform::Links::Refused);
        // A folder that cannot be listed is passed over and the rest of the walk goes on.
        if (!entries) continue;
        const std::string folder_name = folder.filename().native();
        for (const platform::FolderEntry& entry : *entries) {
            fs::path path = folder / entry.name;
            if (entry.kind == platform::PathKind::Folder) {
                if (depth <= max_walk_depth) stack.emplace_back(std::move(path), depth + 1);
                continue;
            }
            if (!is_usage_log(agent, entry.name, folder_name)) continue;
            auto facts = platform::path_facts(path);
            // A file written before the cutoff is no candidate, so it also drops out of the cache
            // when that is replaced.
            if (!facts || platform::modified_time(*facts) < cutoff) continue;
            out.push_back(Candidate{path.native(), agent});
        }
    }
}

// Length and modification time in milliseconds, the pair that decides whether a cached entry still
// holds. A time of 12 s and 345678901 ns gives 12345. A time before 1970 counts as 0, and a file
// whose facts cannot be had gives zero for both.
std::pair<std::uint64_t, std::int64_t> measure(const std::string& path) {
    const base::Result<struct stat> st = platform::path_facts(path);
    if (!st) return {0, 0};
    std::int64_t ms = 0;
    if (st->st_mtim.tv_sec >= 0)
        ms = static_cast<std::int64_t>(st->st_mtim.tv_sec) * 1000 + st->st_mtim.tv_nsec / 1000000;
    return {st->st_size > 0 ? static_cast<std::uint64_t>(st->st_size) : 0, ms};
}

// A reader that throws (memory running out on a huge line) must not take the
// scan down: the file is kept as read empty and tried again once it changes.
FileUsage read_job(const UsageJob& job) {
    try {
        return read_usage_file(job.path, job.agent, job.previous, job.len, job.modified);
    } catch (const std::exception& e) {
        QM_WARN("reading the usage log {} failed: {}", job.path.string(), e.what());
        // With `read_to` at 0 the next reading starts from the beginning of the file.
        return FileUsage{job.len, job.modified, 0, {}, {}};
    }
}

// The smallest of the usable cores, the limit of eight and the number of jobs: 16 cores and 3 jobs
// give 3 workers.
std::size_t worker_count(std::size_t jobs) {
    const std::size_t workers = std::min<std::size_t>(base::usable_cores(), max_workers);
    return std::min(workers, jobs);
}

}  // namespace

bool is_usage_log(UsageAgent agent, std::string_view name, std::string_view folder_name) {
    switch (agent) {
        case UsageAgent::Claude:
        case UsageAgent::Codex: {
            auto extension = cli_files::extension_of(name);
            return extension && *extension == "jsonl";
        }
        case UsageAgent::Gemini: {
            // The folder is compared by its own name alone, so a "chats" folder counts at whatever
            // depth the walk meets it.
            auto extension = cli_files::extension_of(name);
            return extension && (*extension == "json" || *extension == "jsonl") && folder_name == "chats";
        }
        case UsageAgent::Cline: {
            constexpr std::string_view suffix = ".messages.json";
            return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix &&
                   base::is_valid_utf8(name);
        }
    }
    return false;
}

void usage_worker(const std::vector<UsageJob>& jobs, std::atomic<std::size_t>& next, std::atomic<std::uint64_t>& done,
                  std::mutex& results_lock, std::vector<std::pair<std::string, FileUsage>>& results) {
    while (true) {
        // The atomic add hands each index to one worker. With three jobs, indexes 0 to 2 are read
        // and a worker that draws 3 or more ends.
        std::size_t index = next.fetch_add(1);
        if (index >= jobs.size()) return;
        const UsageJob& job = jobs[index];
        FileUsage usage = read_job(job);
        done.fetch_add(1);
        // Taken only after the reading, so that files are read in parallel and just the append
        // waits.
        std::lock_guard lock(results_lock);
        results.emplace_back(job.path.native(), std::move(usage));
    }
}

UsageScan scan_usage_files(const UsageRoots4& roots, std::int64_t since, UsageProgress& progress,
                           const fs::path& cache_path) {
    std::lock_guard scan(g_scan_lock);
    UsageCache& cache = process_cache();
    cache.load_once(cache_path);

    // A negative `since` counts as 1970 here. The cutoff only spares reading old files; their rows
    // are still checked one by one at the end.
    const auto cutoff = std::chrono::file_clock::from_sys(
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::milliseconds(std::max<std::int64_t>(since, 0)))));

    UsageScan result;
    std::vector<Candidate> candidates;
    for (std::size_t kind = 0; kind < roots.size(); ++kind) {
        // The position in `roots` is the agent, so the array must keep the order of the enum's
        // values 0 to 3.
        const auto agent = static_cast<UsageAgent>(kind);
        bool listed = false;
        for (const auto& root : roots[kind]) {
            if (auto facts = platform::path_facts(root); !facts || !S_ISDIR(facts->st_mode)) continue;
            // Only the first existing root of an agent is reported, but all its existing roots are
            // walked.
            if (!listed) {
                result.folders.emplace_back(std::string(usage_agent_name(agent)), root);
                listed = true;
            }
            walk_root(root, agent, cutoff, candidates);
        }
    }
    progress.total.store(candidates.size());
    progress.done.store(0);

    UsageFiles next_files;
    std::vector<UsageJob> jobs;
    for (const auto& candidate : candidates) {
        auto [len, modified] = measure(candidate.path);
        std::optional<FileUsage> previous;
        if (auto found = cache.files.find(candidate.path); found != cache.files.end()) {
            // Taken out of the cache, so that what remains there after the loop are the files that
            // are no longer candidates.
            previous = std::move(found->second);
            cache.files.erase(found);
        }
        // Both must match. A changed file becomes a job that carries its old entry along, from
        // which a reader may continue.
        if (previous && previous->len == len && previous->modified == modified) {
            progress.done.fetch_add(1);
            next_files.insert_or_assign(candidate.path, std::move(*previous));
            continue;
        }
        jobs.push_back(UsageJob{candidate.path, candidate.agent, std::move(previous), len, modified});
    }
    // Saving is needed when entries fell away or files are to be read; if every candidate is
    // unchanged and nothing is left over, the stored cache already matches.
    const bool needs_saving = !cache.files.empty() || !jobs.empty();

    if (!jobs.empty()) {
        std::atomic<std::size_t> next{0};
        std::mutex results_lock;
        std::vector<std::pair<std::string, FileUsage>> results;
        results.reserve(jobs.size());
        {
            // The threads join when this block ends, so `results` can be used below without its
            // lock. What they share is declared outside the block and outlives them.
            std::vector<std::jthread> workers;
            const std::size_t count = worker_count(jobs.size());
            for (std::size_t i = 0; i < count; ++i) {
                try {
                    workers.emplace_back([&] { usage_worker(jobs, next, progress.done, results_lock, results); });
                } catch (const std::system_error& failure) {
                    QM_WARN("starting a usage worker failed: {}", base::errno_text(failure.code().value()));
                    // The workers already started still finish all jobs, since they draw from one
                    // counter.
                    break;
                }
            }
            // Without any worker the scanning thread reads the jobs itself.
            if (workers.empty()) usage_worker(jobs, next, progress.done, results_lock, results);
        }
        for (auto& [path, usage] : results) next_files.insert_or_assign(std::move(path), std::move(usage));
    }
    cache.files = std::move(next_files);
    if (needs_saving)
        if (auto saved = cache.save(cache_path); !saved) QM_DEBUG("saving the usage cache failed: {}", saved.error());

    // Shared by all files, so a reply logged in two of them is counted where the walk found it
    // first.
    std::unordered_set<std::uint64_t> keys;
    for (const auto& candidate : candidates) {
        auto found = cache.files.find(candidate.path);
        if (found == cache.files.end()) continue;
        const FileUsage& usage = found->second;
        std::vector<std::shared_ptr<const std::string>> texts;
        texts.reserve(usage.names.size());
        for (const auto& name : usage.names) texts.push_back(std::make_shared<const std::string>(name));
        const auto empty = std::make_shared<const std::string>();
        // An index beyond the file's names gives an empty text rather than a read out of bounds.
        auto text = [&](std::uint32_t index) { return index < texts.size() ? texts[index] : empty; };
        const std::string_view agent = usage_agent_name(candidate.agent);
        for (const UsageRow& row : usage.rows) {
            // The cache keeps earlier rows too, so the period is applied here. This comes before
            // the key check: a row that is left out must not claim the key of a later one.
            if (row.time < since) continue;
            // Rows with key 0 cannot be recognised as the same reply and are all kept.
            if (row.key != 0 && !keys.insert(row.key).second) continue;
            result.records.push_back(UsageRecord{agent, text(row.model), text(row.session), text(row.cwd), row.time,
                                                 row.input, row.cache_creation, row.cache_read, row.output, row.key});
        }
    }
    return result;
}

}  // namespace agent
