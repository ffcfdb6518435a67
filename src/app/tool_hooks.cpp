/*
 * Builds the sets of functions through which workspace and chat code reaches GitHub, the symbol
 * index, the terminal agents and the loaded chats, and stores each set as an application global
 * found by its type. The functions keep no state: they take the application or the store as an
 * argument and look up the account, registry or chats anew on each call. Those that ask GitHub
 * return nullopt when no answer could be had, which callers must keep apart from an empty list. A
 * repository travels between them as a text key that one function writes and the others split
 * again.
 */
#include "app/tool_hooks.h"

#include <algorithm>
#include "agent/hub/workspace_chats.h"
#include "agent/panel/chat_list.h"
#include "agent/panel/mention_complete.h"
#include "agent/terminal_agents/registry.h"
#include "code_intel/symbols.h"

#include <fmt/format.h>

#include "github/checks.h"
#include "github/pulls.h"
#include "pulls/repo_link.h"
#include "store/sessions.h"
#include "store/writer_lane.h"
#include "workspace/app_state.h"
#include "workspace/operations/confirmations.h"
#include "workspace/operations/refresh.h"
#include "workspace/screen/signals.h"
#include "workspace/screen/task_facts.h"

namespace app {

namespace {

// Goes from folder to repository link to the checks of the commit `head`. An empty list means the
// commit was read and has no checks; nullopt means that the folder has no usable link or the
// request failed.
workspace::head_watch::CommitChecksSource github_commit_checks() {
    return {
        .read = [](const std::filesystem::path& folder, const std::string& head,
                   const store::StoreHandle& store) -> std::optional<std::vector<workspace::head_watch::CommitCheck>> {
            pulls::RepoOutcome outcome = pulls::folder_repo(folder, store);
            const auto* link = std::get_if<pulls::RepoLink>(&outcome);
            // A folder can have a link without a client, and then there is nothing to send the
            // request with.
            if (!link || !link->client) return std::nullopt;
            auto read = github::commit_checks(*link->client, link->repo(), head);
            if (!read) return std::nullopt;
            std::vector<workspace::head_watch::CommitCheck> checks;
            checks.reserve(read->size());
            // The loop variable is not const so that the strings can be moved out of the local
            // result instead of copied.
            for (github::Check& check : *read)
                checks.push_back(
                    {.name = std::move(check.name), .state = std::move(check.state), .url = std::move(check.url)});
            return checks;
        }};
}

// Translates between the chat's types and those of the symbol index: labelled folders become
// workspace roots in the same order, and each symbol found becomes a mention.
agent::MentionSymbolScan code_symbol_scan() {
    return {.scan = [](const std::vector<agent::LabelledFolder>& roots, const std::vector<std::string>& files) {
        std::vector<files::WorkspaceRoot> workspace_roots;
        workspace_roots.reserve(roots.size());
        for (const agent::LabelledFolder& root : roots) workspace_roots.push_back({root.label, root.path});
        std::vector<agent::MentionSymbol> symbols;
        for (code_intel::IndexedSymbol& found : code_intel::symbols::symbols_of_files(workspace_roots, files)) {
            // Name and kind are moved out, as the found symbol is not used again. A symbol without
            // a path gets an empty one rather than being dropped.
            symbols.push_back({.name = std::move(found.name),
                               .kind = std::move(found.kind),
                               .path = found.path ? *found.path : std::string(),
                               .line = found.line});
        }
        return symbols;
    }};
}

// The agents whose terminal is still open; a closed terminal's entry waits
// for the watch to drop it and is no one's work any more.
template <class Each>
void each_live_agent(const runtime::App& app, Each each) {
    // Without a registry no agent is visited, so callers end with zero counts or an empty list and
    // need no case of their own.
    const auto* registry = app.try_global<agent::TerminalAgents>();
    if (!registry) return;
    for (const agent::TerminalAgent& entry : registry->entries)
        if (entry.terminal.upgrade()) each(entry);
}

// The two functions differ in reach: the first counts the agents of one workspace, the second
// lists the live agents of every workspace.
workspace::WorkspaceActivity terminal_agent_activity() {
    return {.of =
                [](runtime::App& app, std::int64_t workspace_id) {
                    workspace::ActivitySummary summary;
                    each_live_agent(app, [&](const agent::TerminalAgent& entry) {
                        if (entry.project_id != workspace_id) return;
                        // Agents in other states add to neither count. With one working, one
                        // needing the user and one in another state, the summary says 1 running
                        // and 1 waiting.
                        if (entry.state == agent::TerminalAgentState::Working) ++summary.running;
                        if (entry.state == agent::TerminalAgentState::NeedsUser) ++summary.waiting;
                    });
                    return summary;
                },
            .terminal_agents =
                [](runtime::App& app) {
                    std::vector<workspace::TerminalAgentFacts> facts;
                    each_live_agent(app, [&](const agent::TerminalAgent& entry) {
                        // The state crosses as the bare number of its enumerator, so reordering
                        // TerminalAgentState changes what readers of these facts see. The texts
                        // are copied because the entry stays in the registry.
                        facts.push_back({.key = entry.pane,
                                         .state = static_cast<std::uint8_t>(entry.state),
                                         .first = entry.title,
                                         .second = entry.activity});
                    });
                    return facts;
                }};
}

// The repository of a "<host>/<owner>/<name>" key, through the account
// saved for its host.
std::optional<pulls::RepoLink> keyed_repo(const std::string& key, const store::StoreHandle& store) {
    // For "github.com/team/notes" the slashes are at 10 and 15: the host is the first 10
    // characters, the owner the 4 from 11, and the name everything from 16 on. A key with fewer
    // than two slashes gives nullopt; further slashes would stay in the name.
    const auto first = key.find('/');
    const auto second = first == std::string::npos ? std::string::npos : key.find('/', first + 1);
    if (second == std::string::npos) return std::nullopt;
    pulls::RepoOutcome outcome = pulls::account_repo(store, std::string_view(key).substr(0, first),
                                                     std::string_view(key).substr(first + 1, second - first - 1),
                                                     std::string_view(key).substr(second + 1));
    auto* link = std::get_if<pulls::RepoLink>(&outcome);
    if (!link || !link->client) return std::nullopt;
    // The link is moved out because it lives inside the local outcome, which ends with this
    // function. Callers may use the client unchecked, since a link without one was turned away
    // above.
    return std::move(*link);
}

workspace::task_facts::PullSource github_pull_source() {
    using workspace::task_facts::OpenPull;
    return {.repository = [](const std::filesystem::path& folder,
                             const store::StoreHandle& store) -> std::optional<std::string> {
                pulls::RepoOutcome outcome = pulls::folder_repo(folder, store);
                const auto* link = std::get_if<pulls::RepoLink>(&outcome);
                // No client is asked for here, unlike in the functions below: naming the
                // repository sends no request through the link. A folder can therefore have a key
                // while its pulls and checks give nullopt.
                if (!link) return std::nullopt;
                // keyed_repo splits this same form, so the order of the parts and the slashes must
                // change in both places together.
                return fmt::format("{}/{}/{}", link->host(), link->owner, link->name);
            },
            .open_pulls = [](const std::string& key,
                             const store::StoreHandle& store) -> std::optional<std::vector<OpenPull>> {
                auto link = keyed_repo(key, store);
                if (!link) return std::nullopt;
                auto listed = github::list_pulls(*link->client, link->repo());
                if (!listed) return std::nullopt;
                // GitHub's times are ISO texts of one form: their order is the time order.
                std::ranges::stable_sort(*listed, std::ranges::greater{}, &github::PullRequest::updated_at);
                std::vector<OpenPull> open;
                for (const github::PullRequest& pull : *listed) {
                    // Pulls that are not open are dropped after sorting, so the rest keep the
                    // newest-first order. If none is open the result is an empty list, not
                    // nullopt.
                    if (pull.state != "open") continue;
                    open.push_back({.head_ref = pull.head.ref,
                                    .head_sha = pull.head.sha,
                                    .url = pull.html_url,
                                    .number = pull.number,
                                    .draft = pull.draft});
                }
                return open;
            },
            .checks = [](const std::string& key, const std::string& sha,
                         const store::StoreHandle& store) -> std::optional<std::vector<std::string>> {
                auto link = keyed_repo(key, store);
                if (!link) return std::nullopt;
                auto read = github::commit_checks(*link->client, link->repo(), sha);
                if (!read) return std::nullopt;
                std::vector<std::string> results;
                // Only the states are passed on, one per check in the order read, repeats
                // included; weighing them into one verdict is left to the caller.
                for (const github::Check& check : *read) results.push_back(check.state);
                return results;
            }};
}

// A chat of a workspace whose chats are loaded goes through them, which
// stop it, refuse it while it works and rename its thread; any other is
// only a row of the store.
workspace::ChatOperations live_chat_operations() {
    return {
        .delete_chat = [](runtime::App& app, std::int64_t workspace_id, std::int64_t chat) -> workspace::ChatChange {
            // The loaded chats are tried first, since a change made only in the store would pass
            // by a thread that is live in memory. They are handed on as a weak handle.
            if (auto chats = agent::ChatHub::find_chat(app, workspace_id))
                return agent::delete_chat<agent::ChatThread>(app, chats.downgrade(), chat);
            // The id is captured by value, so the write does not depend on this call's parameters
            // still existing.
            return store::write_later(app, workspace::AppState::global(app).store(),
                                      [chat](const store::StoreHandle& s) { return store::delete_session(s, chat); });
        },
        .rename_chat = [](runtime::App& app, std::int64_t workspace_id, std::int64_t chat,
                          const std::string& title) -> workspace::ChatChange {
            if (auto chats = agent::ChatHub::find_chat(app, workspace_id))
                return agent::rename_chat<agent::ChatThread>(app, chats.downgrade(), chat, title);
            // The title arrives by reference, and capturing it by value gives the write a copy of
            // its own.
            return store::write_later(
                app, workspace::AppState::global(app).store(),
                [chat, title](const store::StoreHandle& s) { return store::set_session_title(s, chat, title); });
        }};
}

}  // namespace

// The order of these calls is free: the functions that build the sets take no arguments and read
// none of the other globals.
void install_tool_hooks(runtime::App& app) {
    app.set_global(github_commit_checks());
    app.set_global(code_symbol_scan());
    app.set_global(terminal_agent_activity());
    app.set_global(live_chat_operations());
    app.set_global(github_pull_source());
}

}  // namespace app
