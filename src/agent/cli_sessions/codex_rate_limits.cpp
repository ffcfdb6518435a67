/*
 * Finds the newest session log, reads its tail and turns the last line with usable limits into
 * windows, which end up in an application-global table keyed by agent and label. The endless task
 * does the file work through remote::look_at and passes each non-empty reading to a sink; the sink
 * used for the table swaps the agent's whole set of windows. A second writer files a single window
 * and leaves the agent's other labels alone. Views get copies, so they hold nothing that a later
 * update could change.
 */
#include "agent/cli_sessions/codex_rate_limits.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <system_error>

#include "agent/cli_sessions/cli_sessions.h"
#include "agent/cli_sessions/files.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/folder_entries.h"
#include "platform/path_facts.h"
#include "remote/drive_looks.h"

namespace agent {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t tail_window = 524288;

bool name_greater(const fs::path& a, const fs::path& b) {
    const std::string x = a.filename().native();
    const std::string y = b.filename().native();
    // Byte order, with a longer name first when one begins the other.
    return x.compare(y) > 0;
}

// A window without an unsigned "window_minutes" is dropped, because its label is made from that
// number. A missing percentage still gives a window, with no share and the Normal level.
std::optional<RateWindow> one_window(const base::Json& window, std::int64_t now_s) {
    if (!window.is_object()) return std::nullopt;
    const base::Json* minutes = base::json_member(window, "window_minutes");
    if (!minutes || !minutes->is_number_unsigned()) return std::nullopt;
    RateWindow out;
    out.label = rate_window_label(minutes->get<std::uint64_t>());

    std::optional<std::int64_t> resets;
    if (const base::Json* at = base::json_member(window, "resets_at")) {
        if (at->is_number_unsigned()) {
            // A value above the signed maximum would turn negative in the cast and look long
            // passed, so it leaves the reset time unset.
            if (at->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                resets = static_cast<std::int64_t>(at->get<std::uint64_t>());
        } else if (at->is_number_integer()) {
            resets = at->get<std::int64_t>();
        }
    }
    // The reset second itself counts as passed, and the logged share then belongs to a finished
    // period. With resets_at 1000 and used_percent 85, a reading at 999 gives 0.85, Warning and
    // the reset time; at 1000 it gives 0, Normal and no reset time.
    const bool passed = resets && now_s >= *resets;
    if (const base::Json* percent = base::json_member(window, "used_percent"); percent && percent->is_number()) {
        double share = percent->get<double>() / 100.0;
        out.used = passed ? 0.0f : static_cast<float>(std::clamp(share, 0.0, 1.0));
    }
    // Judged on the clamped share, so 120 percent becomes 1.0 and Exhausted, and exactly 80
    // percent is already Warning.
    if (out.used) {
        if (*out.used >= 1.0f)
            out.level = RateLevel::Exhausted;
        else if (*out.used >= 0.8f)
            out.level = RateLevel::Warning;
    }
    if (resets && !passed) out.resets_at = resets;
    return out;
}

std::int64_t system_seconds(std::chrono::system_clock::time_point now) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    return seconds < 0 ? 0 : seconds;
}

}  // namespace

// The named lengths come first, since 10080 and 43200 would otherwise read "7d" and "30d". Minutes
// that are not whole days round up to hours: 90 gives "2h" and 1500 gives "25h", while 4320 gives
// "3d".
std::string rate_window_label(std::uint64_t minutes) {
    if (minutes == 300) return "5h";
    if (minutes == 10080) return "week";
    if (minutes == 43200) return "month";
    if (minutes % 1440 != 0) return std::to_string(minutes / 60 + (minutes % 60 != 0 ? 1 : 0)) + "h";
    return std::to_string(minutes / 1440) + "d";
}

std::vector<RateWindow> rate_window(const base::Json& rate_limits, std::int64_t now_s) {
    std::vector<RateWindow> windows;
    for (std::string_view name : {"primary", "secondary"})
        if (const base::Json* window = base::json_member(rate_limits, name))
            if (auto made = one_window(*window, now_s)) windows.push_back(std::move(*made));
    return windows;
}

// Depth first: an object's own "rate_limits" wins over one nested in its members, and the first
// member whose subtree has one ends the search.
const base::Json* find_rate_limits(const base::Json& value) {
    if (!value.is_object()) return nullptr;
    if (const base::Json* limits = base::json_object(value, "rate_limits")) return limits;
    for (const auto& [key, member] : value.items())
        if (const base::Json* found = find_rate_limits(member)) return found;
    return nullptr;
}

// `levels` counts the folder layers still above the files. A folder whose subtree has no session
// file gives none, and the caller's loop then falls back to the next lower name, so an empty
// folder for today does not hide yesterday's log.
std::optional<fs::path> newest_session_file(const fs::path& folder, int levels) {
    auto listed = platform::folder_entries(folder, platform::Links::Refused);
    if (!listed) return std::nullopt;
    std::vector<fs::path> entries;
    for (const platform::FolderEntry& entry : *listed) entries.push_back(folder / entry.name);
    if (levels > 0) {
        // Byte order matches date order as long as the names are padded to equal width: "12" sorts
        // before "09" here, but "9" would come before "12".
        std::sort(entries.begin(), entries.end(), name_greater);
        for (const fs::path& entry : entries) {
            auto facts = platform::path_facts(entry);
            if (!facts || !S_ISDIR(facts->st_mode)) continue;
            if (auto found = newest_session_file(entry, levels - 1)) return found;
        }
        return std::nullopt;
    }
    std::optional<fs::path> newest;
    fs::file_time_type newest_time{};
    for (const fs::path& entry : entries) {
        const std::string name = entry.filename().native();
        auto extension = cli_files::extension_of(name);
        if (!extension || *extension != "jsonl") continue;
        auto facts = platform::path_facts(entry);
        if (!facts) continue;
        const auto time = platform::modified_time(*facts);
        // On equal times the entry listed later wins.
        if (!newest || time >= newest_time) {
            newest = entry;
            newest_time = time;
        }
    }
    return newest;
}

std::vector<RateWindow> read_codex_rate_limits(const fs::path& sessions, std::int64_t now_s) {
    auto file = newest_session_file(sessions, 3);
    if (!file) return {};
    auto facts = platform::path_facts(*file);
    // When the look fails the size counts as 0, so the read starts at the beginning of the file.
    const auto size = facts ? static_cast<std::uint64_t>(facts->st_size) : 0;
    // A file of 600000 bytes is read from byte 75712. The open upper bound below lets read_range
    // stop at the size it finds on opening, which takes in lines added since this look.
    std::uint64_t start = size > tail_window ? size - tail_window : 0;
    auto bytes = cli_files::read_range(*file, start, UINT64_MAX);
    if (!bytes) return {};
    // The window may start inside a line or a character; such a cut line normally fails to parse
    // and is skipped. `text` must outlive `lines`, which holds views into it.
    std::string text = base::lossy_utf8(*bytes);
    std::vector<std::string_view> lines = base::split_lines(text);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        // A cheap text search spares parsing most records; a hit may still be mere content of a
        // string, so the parsed value is searched as well.
        if (line->find("\"rate_limits\"") == std::string_view::npos) continue;
        auto value = json_line(*line);
        if (!value) continue;
        const base::Json* limits = find_rate_limits(*value);
        if (!limits) continue;
        auto windows = rate_window(*limits, now_s);
        // Limits without a usable window do not end the search; an older line may still have some.
        if (!windows.empty()) return windows;
    }
    return {};
}

void replace_rate_windows(runtime::App& app, std::string_view agent_name, std::vector<RateWindow> windows) {
    if (windows.empty()) return;
    std::map<std::string, RateWindow> by_label;
    for (RateWindow& window : windows) {
        // Copied before the window is moved, as the move would take the label with it.
        std::string label = window.label;
        by_label.insert_or_assign(std::move(label), std::move(window));
    }
    const RateLimits* table = app.try_global<RateLimits>();
    if (table) {
        auto kept = table->agents.find(std::string(agent_name));
        // Leaving before update_global is what keeps observers quiet when a reading repeats the
        // last one.
        if (kept != table->agents.end() && kept->second == by_label) return;
    } else {
        app.set_global(RateLimits{});
    }
    app.update_global<RateLimits>(
        [&](RateLimits& limits) { limits.agents.insert_or_assign(std::string(agent_name), std::move(by_label)); });
}

// Unlike replace_rate_windows this does not compare first, so an identical window goes through
// update_global too.
void record_rate_window(runtime::App& app, std::string_view agent_name, RateWindow window) {
    if (!app.has_global<RateLimits>()) app.set_global(RateLimits{});
    app.update_global<RateLimits>([&](RateLimits& limits) {
        std::string label = window.label;
        limits.agents[std::string(agent_name)].insert_or_assign(std::move(label), std::move(window));
    });
}

std::vector<std::pair<std::string, std::vector<RateWindow>>> rate_limits_snapshot(const runtime::App& app) {
    std::vector<std::pair<std::string, std::vector<RateWindow>>> out;
    const RateLimits* table = app.try_global<RateLimits>();
    if (!table) return out;
    for (const auto& [name, by_label] : table->agents) {
        std::vector<RateWindow> windows;
        for (const auto& [label, window] : by_label) windows.push_back(window);
        out.emplace_back(name, std::move(windows));
    }
    return out;
}

fs::path codex_sessions_folder() {
    // An empty CODEX_HOME would name "sessions" in whatever folder the
    // program runs in; it counts as unset, as it does for the usage logs.
    if (auto home = cli_own_env_var("CODEX_HOME")) return fs::path(*home) / "sessions";
    return cli_profile_folder() / ".codex" / "sessions";
}

runtime::Task<void> codex_rate_limit_task(runtime::App& app, fs::path sessions, RateWindowSink store) {
    // The sessions folder may lie on a network drive (a home mounted from a
    // server): every look at it, the first whether it is there included,
    // runs on that drive's own thread.
    auto there = remote::look_at(app, sessions, [sessions] {
        auto facts = platform::path_facts(sessions);
        return facts && S_ISDIR(facts->st_mode);
    });
    if (!co_await std::move(there)) co_return;
    // The loop has no exit of its own; it runs until the task is ended from outside.
    while (true) {
        // Taken anew each round, so a window can pass its reset time even when the log has not
        // changed.
        std::int64_t now_s = system_seconds(app.system_now());
        auto job =
            remote::look_at(app, sessions, [sessions, now_s] { return read_codex_rate_limits(sessions, now_s); });
        std::vector<RateWindow> windows = co_await std::move(job);
        // An empty reading is not handed on, so the windows stored earlier stay.
        if (!windows.empty() && store) app.update([&](runtime::App& a) { store(a, std::move(windows)); });
        // The wait starts after the reading is done, so rounds lie 60 seconds plus the reading
        // time apart.
        auto wait = app.timer(std::chrono::seconds(60));
        co_await std::move(wait);
    }
}

runtime::Task<void> start_codex_rate_limits(runtime::App& app, RateWindowSink store) {
    return app.spawn(codex_rate_limit_task(app, codex_sessions_folder(), std::move(store)));
}

namespace {

// The application's hold on the program's reading.
struct CodexRateReading {
    std::optional<runtime::Task<void>> task;
};

}  // namespace

void start_codex_rate_table(runtime::App& app) {
    // The global stays after its task has ended, so a task that stopped because the folder was
    // absent is not started again by a later call.
    if (app.has_global<CodexRateReading>()) return;
    app.set_global(CodexRateReading{start_codex_rate_limits(app, [](runtime::App& a, std::vector<RateWindow> windows) {
        replace_rate_windows(a, "Codex", std::move(windows));
    })});
}

bool codex_rate_table_started(const runtime::App& app) { return app.has_global<CodexRateReading>(); }

}  // namespace agent
