/*
 * Turns stored chats, live chats, terminal agents and reviews into cards and files the cards into
 * columns. gather_bridge_inputs copies what the application holds into a BridgeInputs;
 * make_bridge_items adds review cards, then stored chats, then terminal agents, and sorts them by
 * time; file_into_columns gives each card its column through column_of and orders the columns
 * again by pin and state. Times are milliseconds since 1970, so waits measured on the
 * application's own clock are converted while gathering. Several rules compare ChatState values by
 * size and so depend on the order of that enum. live_mark stands apart: it condenses the live
 * state into one number to compare with an earlier one.
 */
#include "workspace/bridge/bridge_items.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "agent/connection/supported_agents.h"
#include "agent/hub/workspace_chats.h"
#include "agent/terminal_agents/registry.h"
#include "agent/thread/chat_thread.h"
#include "github_view/inbox.h"
#include "github_view/queue.h"
#include "kit/theme.h"
#include "terminal/terminal_hub.h"
#include "terminal/workspace_terminals.h"
#include "workspace/chrome/workspace_colour.h"
#include "workspace/github/pull_chats.h"
#include "workspace/root/workspace.h"

namespace workspace::bridge {

namespace {

// Indexed by the number of a BridgeColumn, so the rows must stay in the order of that enum. The
// array has column_count places: a row left out would still compile and give a column with empty
// texts.
constexpr std::array<ColumnTexts, column_count> texts = {{
    {"needs-you", "Needs you", "No agent waits for you."},
    {"working", "Working", "No agent is at work."},
    {"review", "Ready for review", "Nothing to look at."},
    {"done", "Done", "Tasks you mark done show here."},
}};

bool is_old(std::int64_t time, std::int64_t now) {
    // A time in the future gives a negative age: never old. The difference
    // is taken without overflow for the preparing cards' largest time.
    if (time >= now) return false;
    // The limit itself is not old yet: with now at 1,000,000,000, a time of 395,200,000 is exactly
    // 604,800,000 back and still recent, while 395,199,999 is old.
    return static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(time) >
           static_cast<std::uint64_t>(old_after_ms);
}

// Facts with nothing set read as none.
std::optional<store::SessionFacts> shown_facts(const std::optional<store::SessionFacts>& facts) {
    if (!facts) return std::nullopt;
    const store::SessionFacts& f = *facts;
    // A field added to SessionFacts needs a term here too, or facts in which only that field is
    // set are dropped from the card.
    const bool any = f.files > 0 || f.added > 0 || f.removed > 0 || f.commands > 0 || f.screenshots > 0 || f.tests_ok ||
                     f.tests_passed || f.tests_failed;
    return any ? facts : std::nullopt;
}

// Whole seconds, rounded down: 2,999 ms gives 2. A start that lies after now, as when the system
// clock was set back, gives 0 rather than a negative count.
std::int64_t seconds_between(std::int64_t since, std::int64_t now) { return now > since ? (now - since) / 1000 : 0; }

CardStatus status_of(const agent::ChatStatus& status) {
    return {.text = status.text, .label = status.title, .agent_id = status.agent_id, .state = status.state};
}

// The step and the seconds waited make up the status text, so it is right only for the `now` it
// was built with and the card must be built again to count on. The Working state and the largest
// time keep the card in the Working column and ahead of dated cards in the time order.
BridgeItem preparing_card(const LiveChats::Preparation& preparation, std::uint64_t number, const std::string& agent_id,
                          std::int64_t now) {
    BridgeItem item;
    item.title = preparation.title;
    item.status = {.text = fmt::format("{} {}s", preparation.step, seconds_between(preparation.since, now)),
                   .label = preparation.title,
                   .agent_id = agent_id,
                   .state = agent::ChatState::Working};
    item.kind = PreparingCard{number};
    item.time = preparing_time;
    return item;
}

// Appends the cards of one review workspace to `out`, which may already hold those of others. No
// stored session is looked up here: title, state and time come from the live status alone, so
// session, facts and folder stay unset on these cards.
void add_review_cards(const ReviewWorkspaceInput& review, const std::set<std::int64_t>& settled, bool live_only,
                      std::int64_t now, std::vector<BridgeItem>& out) {
    const std::size_t first = out.size();
    // Number 0 is kept for the chat the hub is starting and the reviews being started count from
    // 1, so that the preparing cards of one review workspace never share a number.
    if (review.live.preparing) out.push_back(preparing_card(*review.live.preparing, 0, review.agent_id, now));
    for (std::size_t i = 0; i < review.preparing.size(); ++i)
        out.push_back(preparing_card(review.preparing[i], i + 1, review.agent_id, now));
    // Walks `order` rather than the status map, whose iteration order is unspecified; cards with
    // equal times would otherwise change places between builds.
    for (const std::int64_t chat : review.live.order) {
        auto found = review.live.statuses.find(chat);
        if (found == review.live.statuses.end()) continue;
        const agent::ChatStatus& status = found->second;
        // A chat that asks or works counts as changed right now. Any other state needs the time it
        // finished, and without one the chat gets no card, since it could be neither sorted nor
        // aged.
        std::int64_t time = now;
        const bool live = status.state == agent::ChatState::Asking || status.state == agent::ChatState::Working;
        if (!live) {
            auto finished = review.live.finished_at.find(chat);
            if (finished == review.live.finished_at.end()) continue;
            // On the board a review marked done shows in Done; the list of
            // work under way leaves it out.
            if (live_only && settled.contains(chat) && status.state != agent::ChatState::Unseen) continue;
            time = finished->second;
        }
        BridgeItem item;
        item.marked_done = settled.contains(chat);
        item.title = status.title;
        item.status = status_of(status);
        item.kind = ChatCard{chat};
        item.time = time;
        if (auto request = review.live.permissions.find(chat); request != review.live.permissions.end())
            item.permission = request->second;
        out.push_back(std::move(item));
    }
    const std::string label = "Reviews \u00B7 " + review.repository;
    // Starts at `first` so that only the cards added by this call are stamped; the earlier ones
    // belong to other review workspaces.
    for (std::size_t i = first; i < out.size(); ++i) {
        out[i].workspace_id = review.id;
        out[i].workspace_label = label;
        out[i].from_review = true;
    }
}

// Worked out once for each workspace and used by both its chat cards and its terminal cards.
// `input` points into the BridgeInputs given to make_bridge_items, so a Summary must not outlive
// that call.
struct Summary {
    const WorkspaceInput* input;
    std::optional<theme::Hsla> colour;
    std::optional<CardFolder> folder;
};

}  // namespace

// The table holds the hue in degrees and Hsla takes a share of the circle: 180 becomes 0.5.
// Saturation is fixed and only the lightness follows the theme.
theme::Hsla card_colour(const store::Project& workspace, bool dark) {
    const float hue = std::clamp(WORKSPACE_COLOURS[colour_index(workspace)].hue / 360.0f, 0.0f, 1.0f);
    return {.h = hue, .s = 0.58f, .l = dark ? 0.62f : 0.48f, .a = 1.0f};
}

const ColumnTexts& column_texts(BridgeColumn column) { return texts.at(static_cast<std::size_t>(column)); }

// Goes by the kind or by the exact wording of the title, capitals included. The code that titles
// such chats has to keep these wordings, or their idle cards land in Review instead of Done.
bool is_automatic(std::string_view kind, std::string_view title) {
    return kind == "review" || title.starts_with("Explain: ") || title.ends_with("(scheduled)") ||
           title.starts_with("Record test:") || title.starts_with("Repair test:");
}

// When even the default agent is not in the table, the id itself comes back as a view of the
// caller's text, so the result must not be kept longer than the argument.
std::string_view agent_name(std::string_view agent_id) {
    if (const agent::SupportedAgent* row = agent::supported_agent(agent_id)) return row->name;
    if (const agent::SupportedAgent* fallback = agent::supported_agent("claude")) return fallback->name;
    return agent_id;
}

// Asking and Working win over everything else, so a chat marked done comes back out of Done as
// soon as it runs again. An Unseen result stays in Review however old or marked it is. Failed and
// Idle cards move to Done by mark or age, and being automatic counts for Idle alone: a failed
// scheduled run still shows under Needs you.
BridgeColumn column_of(const BridgeItem& item, std::int64_t now) {
    const bool old = is_old(item.time, now);
    switch (item.status.state) {
        case agent::ChatState::Asking:
            return BridgeColumn::NeedsYou;
        case agent::ChatState::Working:
            return BridgeColumn::Working;
        case agent::ChatState::Failed:
            return item.marked_done || old ? BridgeColumn::Done : BridgeColumn::NeedsYou;
        case agent::ChatState::Unseen:
            return BridgeColumn::Review;
        case agent::ChatState::Idle:
            break;
    }
    return item.marked_done || item.automatic || old ? BridgeColumn::Done : BridgeColumn::Review;
}

BridgeColumns file_into_columns(std::vector<BridgeItem> items, std::optional<std::int64_t> filter, std::int64_t now) {
    BridgeColumns columns;
    for (BridgeItem& item : items) {
        // A review card carries the id of its review workspace and is left out under any filter,
        // even one that names that id.
        if (filter && (item.workspace_id != *filter || item.from_review)) continue;
        columns.at(static_cast<std::size_t>(column_of(item, now))).push_back(std::move(item));
    }
    for (auto& column : columns) {
        if (column.size() < 2) continue;
        // Pinned cards come first, then Unseen ones, then the newest. A pinned idle card from last
        // week thus stands above an unpinned Unseen card from a minute ago. Cards equal in all
        // three keep the order they came in, which is why the sort is stable.
        std::ranges::stable_sort(column, [](const BridgeItem& a, const BridgeItem& b) {
            if (a.pinned != b.pinned) return a.pinned;
            const bool a_finished = a.status.state == agent::ChatState::Unseen;
            const bool b_finished = b.status.state == agent::ChatState::Unseen;
            if (a_finished != b_finished) return a_finished;
            return a.time > b.time;
        });
    }
    return columns;
}

std::vector<BridgeItem> make_bridge_items(const BridgeInputs& inputs, bool live_only, std::int64_t now) {
    std::vector<BridgeItem> out;
    std::vector<Summary> summaries;
    summaries.reserve(inputs.workspaces.size());
    for (const WorkspaceInput& w : inputs.workspaces) {
        Summary summary{.input = &w, .colour = std::nullopt, .folder = std::nullopt};
        // The workspace of the loose chats gets no colour, so its cards leave `colour` unset.
        if (w.project.id != inputs.chats_workspace) summary.colour = card_colour(w.project, inputs.dark);
        const auto folders = w.project.user_folders();
        if (!folders.empty()) summary.folder = CardFolder{.path = folders.front().string(), .workspace_folder = true};
        summaries.push_back(std::move(summary));
    }
    const auto is_pinned = [&](std::int64_t chat) {
        return std::ranges::find(inputs.pinned, chat) != inputs.pinned.end();
    };

    for (const ReviewWorkspaceInput& review : inputs.reviews)
        add_review_cards(review, inputs.settled, live_only, now, out);

    // The chats that an agent program in a terminal stands for: its card
    // shows them.
    std::unordered_set<std::int64_t> in_terminals;
    for (const TerminalAgentInput& agent : inputs.terminal_agents)
        if (agent.chat_id) in_terminals.insert(*agent.chat_id);

    for (const Summary& summary : summaries) {
        const WorkspaceInput& w = *summary.input;
        // Without a stored list the workspace gives no chat cards, not even for its loaded chats,
        // because title, folder and time are read from the stored session.
        if (!w.stored) continue;
        for (const store::Session& session : *w.stored) {
            // Only sessions of kind "terminal" give way to the terminal's card; a chat of another
            // kind keeps its own card even when a terminal agent names its id.
            if (session.kind == "terminal" && in_terminals.contains(session.id)) continue;
            const bool marked_done = inputs.settled.contains(session.id);
            CardStatus status;
            const agent::ChatStatus* live = nullptr;
            if (w.live)
                if (auto found = w.live->statuses.find(session.id); found != w.live->statuses.end())
                    live = &found->second;
            if (!live) {
                // A chat without a live status is not loaded. The list of work under way skips it;
                // the full board shows it as Idle with its last stored line.
                if (live_only) continue;
                status = {.text = session.last_line,
                          .label = session.title,
                          .agent_id = session.agent_id,
                          .state = agent::ChatState::Idle};
            } else {
                // Relies on Asking and Working coming before Failed in ChatState: a chat marked
                // done that runs or asks stays in the list. Unlike the review cards, an Unseen
                // chat marked done is left out here.
                if (live_only && live->state >= agent::ChatState::Failed && marked_done) continue;
                status = status_of(*live);
            }
            BridgeItem item;
            item.facts = shown_facts(session.facts);
            item.session = session;
            item.title = session.title;
            item.workspace_label = w.project.name;
            item.status = std::move(status);
            // The chat's own directory wins over the first folder of the workspace. `has_folder`
            // below speaks of the workspace alone, so it can be false on a card that does show a
            // folder.
            if (session.cwd)
                item.folder = CardFolder{.path = *session.cwd, .workspace_folder = false};
            else
                item.folder = summary.folder;
            item.kind = ChatCard{session.id};
            item.workspace_id = w.project.id;
            item.time = session.updated_at;
            if (w.live)
                if (auto request = w.live->permissions.find(session.id); request != w.live->permissions.end())
                    item.permission = request->second;
            item.colour = summary.colour;
            item.pinned = is_pinned(session.id);
            item.marked_done = marked_done;
            item.has_folder = summary.folder.has_value();
            item.automatic = is_automatic(session.kind, session.title);
            out.push_back(std::move(item));
        }
    }

    for (const TerminalAgentInput& agent : inputs.terminal_agents) {
        auto summary = std::ranges::find_if(
            summaries, [&](const Summary& s) { return s.input->project.id == agent.workspace_id; });
        // An agent whose workspace is not among the inputs gets no card, as there is no name or
        // colour to give it.
        if (summary == summaries.end()) continue;
        const WorkspaceInput& w = *summary->input;
        const std::string label = agent.terminal_title && !agent.terminal_title->empty()
                                      ? *agent.terminal_title
                                      : std::string(agent_name(agent.agent_id));
        BridgeItem item;
        if (agent.chat_id && w.stored) {
            auto session = std::ranges::find(*w.stored, *agent.chat_id, &store::Session::id);
            if (session != w.stored->end()) {
                item.session = *session;
                item.pinned = is_pinned(session->id);
                item.marked_done = inputs.settled.contains(session->id);
                // Leaves the loop over agents, not just this block, so the half-filled item is
                // dropped. Agents with no stored chat cannot be marked done and are always listed.
                if (live_only && item.marked_done && agent.state >= agent::ChatState::Failed) continue;
            }
        }
        // Also set for an agent without a chat, because terminal_agent_inputs reports
        // in_workspace_terminals only when there is a chat id. The view points at a literal, so it
        // stays valid for as long as the item is kept.
        if (!agent.in_workspace_terminals) item.blocker = "close its terminal first";
        item.kind = TerminalAgentCard{agent.key};
        // An empty title counts as none. With neither title set, the card reads as the agent's
        // display name followed by " (terminal)".
        item.title = agent.title && !agent.title->empty() ? *agent.title : label + " (terminal)";
        item.workspace_label = w.project.name + " \u00B7 terminal";
        item.status = {.text = agent.message, .label = label, .agent_id = agent.agent_id, .state = agent.state};
        item.workspace_id = w.project.id;
        item.time = agent.time;
        item.colour = summary->colour;
        out.push_back(std::move(item));
    }

    std::ranges::stable_sort(out, [](const BridgeItem& a, const BridgeItem& b) { return a.time > b.time; });
    return out;
}

namespace {

std::int64_t ms_since_epoch(std::chrono::system_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

LiveChats live_chats_of(const agent::WorkspaceChats& chats, runtime::App& app) {
    LiveChats live;
    for (agent::ChatStatus& status : chats.chat_statuses(app)) {
        // Copied out first because the status is moved into the map at the end of the loop body.
        const std::int64_t id = status.chat_id;
        live.order.push_back(id);
        if (auto thread = chats.chats.find(id); thread != chats.chats.end()) {
            const auto waiting = thread->second.thread.read(app).pending_questions(app);
            if (!waiting.empty()) live.permissions.emplace(id, waiting.back());
        }
        live.statuses.emplace(id, std::move(status));
    }
    live.finished_at.insert(chats.finished_at.begin(), chats.finished_at.end());
    if (chats.starting) {
        // `since` is a point on the application's clock, which need not count from 1970, so only
        // its age is used and taken off the system time. With the system at 1,000,000 ms and an
        // age of 2,500 ms the start becomes 997,500, and the card made at that moment shows 2 s.
        const auto age = app.clock().now() - chats.starting->since;
        const std::int64_t since =
            ms_since_epoch(app.system_now()) - std::chrono::duration_cast<std::chrono::milliseconds>(age).count();
        live.preparing =
            LiveChats::Preparation{.title = chats.starting->title, .step = chats.starting->step, .since = since};
    }
    return live;
}

// A chat stored since the list was read (started in a composer, in another
// window, by a schedule) is loaded with its row: it joins the list at once.
std::shared_ptr<const std::vector<store::Session>> with_loaded_rows(
    std::shared_ptr<const std::vector<store::Session>> stored, std::int64_t workspace,
    const agent::WorkspaceChats& chats, const runtime::App& app) {
    std::vector<store::Session> missing;
    for (const auto& [id, slot] : chats.chats) {
        if (stored && std::ranges::find(*stored, id, &store::Session::id) != stored->end()) continue;
        const std::optional<store::Session>& row = slot.thread.read(app).session();
        if (row && row->id == id && row->project_id == workspace) missing.push_back(*row);
    }
    // With nothing to add the same shared list goes back uncopied, and a null list stays null.
    if (missing.empty()) return stored;
    std::ranges::sort(missing,
                      [](const store::Session& a, const store::Session& b) { return a.updated_at > b.updated_at; });
    // The shared list is const and may be in use elsewhere, so a new one is built with the added
    // rows in front. Stored chats 5 and 3 with 3 and 7 loaded give 7, 5, 3. The whole is not
    // sorted again here; make_bridge_items orders the cards by time.
    if (stored) missing.insert(missing.end(), stored->begin(), stored->end());
    return std::make_shared<const std::vector<store::Session>>(std::move(missing));
}

// Converts by number alone: both enums must give the same state the same value, so a state added
// to one needs its match in the other.
agent::ChatState state_of(agent::TerminalAgentState state) { return static_cast<agent::ChatState>(state); }

// Looks through both terminal lists of the workspace, either of which may not exist, and compares
// entity ids rather than titles or keys.
bool among_terminals(const runtime::App& app, std::int64_t workspace, runtime::EntityId terminal) {
    for (auto list : {terminal::TerminalHub::workspace_terminals(app, workspace),
                      terminal::TerminalHub::cli_terminals_of(app, workspace)}) {
        if (!list) continue;
        const auto& terminals = list->read(app).terminals;
        if (std::ranges::any_of(terminals, [&](const auto& t) { return t.entity_id() == terminal; })) return true;
    }
    return false;
}

}  // namespace

BridgeInputs gather_bridge_inputs(const Workspace& root, runtime::App& app) {
    BridgeInputs inputs;
    inputs.dark = kit::active_theme(app).mode == theme::Mode::Dark;
    inputs.chats_workspace = root.scratch_id;
    for (const store::Session& pinned : root.pinned) inputs.pinned.push_back(pinned.id);
    inputs.settled = root.settled;
    for (const store::Project& project : root.workspaces) {
        WorkspaceInput w{.project = project, .stored = root.screen_of(project.id, app), .live = std::nullopt};
        if (auto chats = agent::ChatHub::find_chat(app, project.id)) {
            w.live = live_chats_of(chats.read(app), app);
            w.stored = with_loaded_rows(std::move(w.stored), project.id, chats.read(app), app);
        }
        inputs.workspaces.push_back(std::move(w));
    }
    // Review workspaces are read only while the window has its GitHub screen. One that has no chat
    // hub yet is skipped together with its reviews being started.
    if (root.github_screen) {
        const PullChats& chats = root.github_screen->read(app).chats.read(app);
        const github_view::GithubView& view = chats.view().read(app);
        const std::int64_t now = ms_since_epoch(app.system_now());
        for (const auto& [id, repository] : chats.chat_projects()) {
            auto hub = agent::ChatHub::find_chat(app, id);
            if (!hub) continue;
            ReviewWorkspaceInput review{.id = id,
                                        .repository = repository,
                                        .agent_id = std::string(agent_name("")),
                                        .live = live_chats_of(hub.read(app), app),
                                        .preparing = {}};
            for (const auto& [key, starting] : view.starting) {
                // `starting` holds the reviews of all repositories, so each workspace picks out
                // its own.
                if (starting.project != id) continue;
                const auto age = app.clock().now() - starting.since;
                review.preparing.push_back(
                    {.title = starting.title,
                     .step = starting.status,
                     .since = now - std::chrono::duration_cast<std::chrono::milliseconds>(age).count()});
            }
            inputs.reviews.push_back(std::move(review));
        }
    }
    inputs.terminal_agents = terminal_agent_inputs(app);
    return inputs;
}

std::vector<TerminalAgentInput> terminal_agent_inputs(const runtime::App& app) {
    std::vector<TerminalAgentInput> out;
    if (const auto* registry = app.try_global<agent::TerminalAgents>()) {
        for (const agent::TerminalAgent& entry : registry->entries) {
            auto terminal = entry.terminal.upgrade();
            // The registry does not keep the terminal alive; an entry whose terminal is gone gives
            // no card.
            if (!terminal) continue;
            out.push_back({
                .key = entry.pane,
                .workspace_id = entry.project_id,
                .chat_id = entry.chat_id,
                .title = entry.title,
                .terminal_title = terminal.read(app).title,
                .message = entry.activity,
                .agent_id = entry.agent_id,
                .state = state_of(entry.state),
                .time = entry.last_event_at,
                .in_workspace_terminals =
                    entry.chat_id.has_value() && among_terminals(app, entry.project_id, terminal.entity_id()),
            });
        }
    }
    return out;
}

// Folds the values in one after another, so their order counts as well as the values themselves.
// Titles and status texts are not mixed in: a change in those alone leaves the mark as it was.
std::uint64_t live_mark(const Workspace& root, const runtime::App& app) {
    std::uint64_t mark = 0xcbf29ce484222325ull;
    const auto mix = [&](std::uint64_t value) { mark ^= value + 0x9e3779b97f4a7c15ull + (mark << 6) + (mark >> 2); };
    for (const store::Project& project : root.workspaces) {
        mix(static_cast<std::uint64_t>(project.id));
        const ChatList stored = root.screen_of(project.id, app);
        // The address of the list stands for its content, which spares a walk over the rows; a
        // list read again into a new object is expected to show as a new address.
        mix(reinterpret_cast<std::uintptr_t>(stored.get()));
        auto chats = agent::ChatHub::find_chat(app, project.id);
        if (!chats) continue;
        const agent::WorkspaceChats& live = chats.read(app);
        mix(live.starting ? 1 : 0);
        for (const auto& [id, slot] : live.chats) {
            mix(static_cast<std::uint64_t>(id));
            const auto status = live.chat_status(app, id);
            // One is added so that the state numbered 0 differs from a chat that has no status.
            mix(status ? static_cast<std::uint64_t>(status->state) + 1 : 0);
            const auto waiting = slot.thread.read(app).pending_questions(app);
            // Only the last waiting question counts: a newer one, or the last one answered,
            // changes the mark.
            mix(waiting.empty() ? 0 : static_cast<std::uint64_t>(waiting.back().entity_id()));
        }
    }
    return mark;
}

// This `now` sets the seconds on preparing cards and the time of running review chats. The columns
// are decided later, by the `now` given to file_into_columns.
std::vector<BridgeItem> bridge_items(const Workspace& root, bool live_only, runtime::App& app) {
    return make_bridge_items(gather_bridge_inputs(root, app), live_only, ms_since_epoch(app.system_now()));
}

}  // namespace workspace::bridge
