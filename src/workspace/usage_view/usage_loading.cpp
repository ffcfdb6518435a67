/*
 * Builds the data of the usage view from two origins: the agents' own session files and the usage
 * rows in the program's store. Scanned rows are placed, priced and merged into one record per
 * place, agent, model, day and session; stored rows follow, and give only their cost when the
 * agent's files were already read. The set of agents with files comes from the same scan as the
 * records, which keeps tokens from being counted twice. Failures of the store leave a smaller
 * result and do not stop the load.
 */
#include "workspace/usage_view/usage_loading.h"

#include <chrono>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>

#include "agent/connection/supported_agents.h"
#include "agent/notes/usage_roots.h"
#include "base/log.h"
#include "env/program_lookup.h"
#include "store/paths.h"
#include "store/projects.h"
#include "store/usage.h"
#include "workspace/chrome/workspace_colour.h"
#include "workspace/usage_view/temp_folder.h"

namespace workspace {

namespace {

using namespace std::chrono;

// The instants the calendar can show.
constexpr std::int64_t earliest_ms = -377705023201000;

// One workspace can have several of these, one for each of its folders.
struct Candidate {
    std::string folder;
    std::int64_t workspace = 0;
};

// The deepest workspace folder that holds the recorded folder; among equally
// deep ones the workspace with the greater id.
std::optional<std::int64_t> best_workspace(const std::vector<Candidate>& candidates, std::string_view folder) {
    std::optional<std::pair<std::size_t, std::int64_t>> best;
    for (const Candidate& candidate : candidates) {
        const auto depth = path_prefix_depth(candidate.folder, folder);
        if (!depth) continue;
        // The >= makes the result independent of the order of the list: workspaces 3 and 7 at
        // equal depth give 7 either way.
        if (!best || *depth > best->first || (*depth == best->first && candidate.workspace >= best->second))
            best = std::pair{*depth, candidate.workspace};
    }
    if (!best) return std::nullopt;
    return best->second;
}

// Identifies the record that a scanned row belongs to. The agent, model and session are borrowed
// from the scan and the session map, so neither may drop its strings while the keys are in use.
// The comparison reads the strings behind the pointers, not the pointers, so equal models held in
// different rows still match.
struct EntryKey {
    UsageWorkspace place;
    std::string_view agent;
    const std::string* model;
    UsageDate day;
    const std::string* session;
    friend bool operator<(const EntryKey& a, const EntryKey& b) {
        return std::tie(a.place, a.agent, *a.model, a.day, *a.session) <
               std::tie(b.place, b.agent, *b.model, b.day, *b.session);
    }
};

}  // namespace

UsageSources program_usage_sources() {
    // Nothing is read here; each function does its work when it is called, so the data folder and
    // the clock are asked anew on every load.
    return UsageSources{
        .scan =
            [](std::int64_t since_ms, agent::UsageProgress& progress) {
                return agent::read_agent_usage(since_ms, store::data_dir(), progress);
            },
        .find_program = [](std::string_view command) { return env::find_program(command); },
        .prices = [] { return load_prices(store::data_dir()); },
        .now_ms = [] { return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count(); },
    };
}

LoadedUsage read_session_usage(agent::UsageProgress& progress, const store::StoreHandle& store,
                               const UsageSources& sources) {
    // Taken once, so that today, the start of the scan and the time reported as read all rest on
    // the same instant.
    const std::int64_t now = sources.now_ms();
    auto data = std::make_shared<UsageData>();
    data->today = local_date(now).value_or(UsageDate(floor<days>(sys_time<milliseconds>(milliseconds(now)))));
    // The longest period reaches back to the first day of the month eleven months ago, at most
    // about a year, so 400 days cover every period.
    UsageDate first = UsageDate(sys_days(data->today) - days(400));
    if (!first.ok() || first.year() < year(-9999)) first = data->today;
    const std::int64_t since = local_day_start_ms(first).value_or(0);

    agent::UsageScan scan = sources.scan(since, progress);

    std::vector<store::UsageDay> stored;
    // If the store cannot be read, the load goes on with the session files alone.
    if (auto rows = store::usage_since(store, date_text(first))) {
        stored = std::move(*rows);
    } else {
        QM_LOG_TO("qm_workspace::usage_view", base::log::Level::Warn, "reading usage failed: {}",
                  rows.error().with_causes());
    }
    std::vector<store::Project> projects;
    // When the listing fails the list stays empty: no folder is matched to a workspace, and stored
    // rows count as not recorded.
    if (auto listed = store::list_projects(store)) projects = std::move(*listed);
    std::vector<Candidate> candidates;
    std::set<std::int64_t> kept;
    for (const store::Project& project : projects) {
        if (project.kind != store::ProjectKind::Folder && project.kind != store::ProjectKind::Empty) continue;
        // Kept apart from the folder candidates, because a workspace without any folder can still
        // own stored usage.
        kept.insert(project.id);
        if (project.kind == store::ProjectKind::Folder)
            candidates.push_back({.folder = project.path.native(), .workspace = project.id});
        for (const auto& folder : project.folders)
            candidates.push_back({.folder = folder.native(), .workspace = project.id});
        data->workspaces.insert_or_assign(
            project.id,
            UsageWorkspaceInfo{.name = project.name, .colour = static_cast<std::uint8_t>(colour_index(project))});
    }

    const Prices prices = sources.prices();
    data->prices_fetched_at = prices.fetched_at;

    // Decided once, from the scan that gave the records: an agent whose
    // folder appears later in the load still has its stored tokens counted
    // once, since the scan did not read that folder.
    std::set<std::string, std::less<>> with_files;
    for (const auto& [name, folder] : scan.folders) with_files.insert(name);

    std::unordered_map<std::string, UsageWorkspace> places;
    std::map<std::pair<std::string_view, std::string>, std::shared_ptr<const std::string>> sessions;
    // Holds positions in the record list and not pointers, since the list moves its elements as it
    // grows.
    std::map<EntryKey, std::size_t> entries;
    auto place_of = [&](const std::shared_ptr<const std::string>& cwd) -> UsageWorkspace {
        if (!cwd || cwd->empty()) return UsageNotRecorded{};
        if (auto found = places.find(*cwd); found != places.end()) return found->second;
        UsageWorkspace place = UsageNotRecorded{};
        // Workspaces are tried first, so a workspace that lies inside a temporary folder keeps its
        // usage. The result is remembered by path, as many rows share one folder.
        if (auto id = best_workspace(candidates, *cwd))
            place = UsageInWorkspace{*id};
        else if (is_temp_folder(*cwd))
            place = UsageTemporary{};
        else
            place = UsageFolder{*cwd};
        places.emplace(*cwd, place);
        return place;
    };
    // Stands for a missing model. It must outlive the loop, because the keys store its address.
    static const std::string nothing;
    for (const agent::UsageRecord& row : scan.records) {
        if (row.time < earliest_ms || row.time > latest_usage_ms) continue;
        auto day = local_date(row.time);
        if (!day) continue;
        UsageWorkspace place = place_of(row.cwd);
        const std::string session_id = row.session ? *row.session : std::string();
        // Rows without a session id share one session per agent, named "codex:" for Codex, so
        // together they count as a single session.
        auto& session = sessions[{row.agent, session_id}];
        if (!session) session = std::make_shared<const std::string>(fmt::format("{}:{}", row.agent, session_id));
        const std::string& model = row.model ? *row.model : nothing;
        const auto price = price_for_model(prices, model);
        UsageAmounts figures;
        figures.input_tokens = row.input;
        figures.cached_tokens = row.cache_read;
        figures.output_tokens = row.output;
        // Tokens written to a cache matter to the price only; they are not added to a count of
        // their own. Without a price all the row's tokens go to the unpriced count and the
        // estimate stays 0.
        if (price)
            figures.estimate = apply_price(*price, row.input, row.cache_creation, row.cache_read, row.output);
        else
            figures.unpriced_tokens = figures.tokens();
        EntryKey key{.place = place, .agent = row.agent, .model = &model, .day = *day, .session = session.get()};
        // Two rows of 1000 and 200 input tokens with the same key end as one record of 1200.
        if (auto found = entries.find(key); found != entries.end()) {
            data->records[found->second].add(figures);
            continue;
        }
        // The size before the append is the position the new record will get, so this has to come
        // before push_back.
        entries.emplace(key, data->records.size());
        UsageRecord made;
        static_cast<UsageAmounts&>(made) = std::move(figures);
        made.workspace = std::move(place);
        made.agent_id = std::string(row.agent);
        made.model = model;
        made.session = session;
        made.day = *day;
        data->records.push_back(std::move(made));
    }

    for (const store::UsageDay& row : stored) {
        const agent::SupportedAgent* supported = agent::supported_agent(row.agent_id);
        // Rows of an agent that is not supported, or with a day that does not parse, are left out.
        if (!supported) continue;
        auto day = parse_date_text(row.day);
        if (!day) continue;
        UsageRecord record;
        record.agent_id = std::string(supported->id);
        record.model = row.model;
        record.day = *day;
        record.cost = row.cost;
        record.currency = row.currency;
        // A row whose workspace is gone or of another kind keeps its figures but loses its place.
        record.workspace = kept.contains(row.project_id) ? UsageWorkspace(UsageInWorkspace{row.project_id})
                                                         : UsageWorkspace(UsageNotRecorded{});
        // For an agent with files, a row of 500 tokens and a cost of 0.30 adds a record with the
        // cost alone, without tokens or session; a row without a cost adds nothing.
        if (with_files.contains(supported->id)) {
            // Its tokens are in the session files already; only the cost counts.
            if (!(row.cost > 0.0)) continue;
        } else {
            // The prefix differs from the agent ids that start the scanned sessions, which keeps
            // the two kinds apart.
            record.session = std::make_shared<const std::string>(fmt::format("quillmarch:{}", row.session_id));
            record.input_tokens = row.input_tokens;
            record.cached_tokens = row.cached_tokens;
            record.output_tokens = row.output_tokens;
            if (auto price = price_for_model(prices, row.model))
                record.estimate = apply_price(*price, row.input_tokens, 0, row.cached_tokens, row.output_tokens);
            else
                record.unpriced_tokens = record.tokens();
        }
        data->records.push_back(std::move(record));
    }

    // Runs over the supported agents and not over the records, so an agent without any usage still
    // gets an entry, in the table's order.
    for (const agent::SupportedAgent& row : agent::supported_agents()) {
        UsageAgent entry{
            .agent = &row, .folder = std::nullopt, .installed = sources.find_program(row.command).has_value()};
        for (const auto& [name, folder] : scan.folders)
            if (name == row.id) {
                entry.folder = folder;
                break;
            }
        data->agents.push_back(std::move(entry));
    }
    return LoadedUsage{.data = std::move(data), .read_at_ms = now};
}

}  // namespace workspace
