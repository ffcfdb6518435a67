/*
 * Finds agents by what their terminals show and keeps the app-wide registry in step with them. A
 * watch first turns finished hook agents idle once their terminal is no longer marked done. It
 * then has detect judge the hub's terminals by reported status or title, and adds or updates an
 * entry under a key made from the terminal's entity id. Last, it removes entries that have lost
 * their terminal or their agent and returns them. State carries over between watches, since some
 * results depend on the previous entry.
 */
#include "agent/terminal_agents/watch.h"

#include <algorithm>
#include <set>

#include <QString>

#include "agent/terminal_agents/hook_events.h"
#include "base/text.h"
#include "base/utf8.h"
#include "terminal/terminal_hub.h"

namespace agent {

namespace {

// This is wall-clock time, so it can be compared with file times but may step backwards when the
// clock is set.
std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// What one look at a terminal yields, before it is merged into an entry. The defaults fit a status
// report; the title path sets its own source and leaves title and activity empty.
struct Detected {
    std::string agent_id = {};
    TerminalAgentState state = TerminalAgentState::Idle;
    std::optional<std::string> title = {};
    std::optional<std::string> activity = {};
    TerminalAgentSource source = TerminalAgentSource::StatusSequence;
};

TerminalAgentState state_of(terminal::ProgramState state) {
    // There is no default case, so a compiler can warn when a new program state is added. Done
    // ends as Idle here because detect takes a finish from the terminal's own activity.
    switch (state) {
        case terminal::ProgramState::Working:
            return TerminalAgentState::Working;
        case terminal::ProgramState::Blocked:
            return TerminalAgentState::NeedsUser;
        case terminal::ProgramState::Error:
            return TerminalAgentState::Error;
        case terminal::ProgramState::Idle:
        case terminal::ProgramState::Done:
            break;
    }
    return TerminalAgentState::Idle;
}

// The terminal's title from its first letter or digit, trimmed; none when
// empty or the label itself.
std::optional<std::string> title_of(const terminal::Terminal& t) {
    std::string_view title = t.title;
    std::size_t at = 0;
    // Leading signs and spaces are dropped one whole character at a time, so a multi-byte glyph is
    // never split. "(2) tests" becomes "2) tests".
    while (at < title.size()) {
        const base::Utf8Char c = base::decode_utf8(title, at);
        // isalnum is asked only about ASCII: larger values may lie outside the range it is defined
        // for, and its answer there would depend on the locale.
        const bool ascii = c.code_point < 128 && std::isalnum(static_cast<int>(c.code_point));
        // 0xAA and 0xB2 are the first letter and the first number beyond ASCII, so nothing is
        // missed below them.
        const bool letter = c.code_point >= 0xAA && QChar::isLetter(c.code_point);
        const bool number = c.code_point >= 0xB2 && QChar::isNumber(c.code_point);
        if (ascii || letter || number) break;
        at += c.length;
    }
    const std::string_view rest = base::trim_unicode_space(title.substr(at));
    if (rest.empty() || (t.label && rest == *t.label)) return std::nullopt;
    return std::string(rest);
}

// A reported status decides alone: if it names no known agent, the title is not tried. The
// previous state matters only for a title starting with U+25C7.
std::optional<Detected> detect(const terminal::Terminal& t, std::optional<TerminalAgentState> previous) {
    if (t.status) {
        std::optional<std::string> agent;
        if (t.status->app) agent = agent_for_program(*t.status->app);
        // The label is the second choice, for a status that names no program or an unknown one.
        if (!agent && t.label) agent = agent_for_program(*t.label);
        if (!agent) return std::nullopt;
        Detected d{.agent_id = *agent};
        d.state =
            t.activity == terminal::TerminalActivity::Done ? TerminalAgentState::Finished : state_of(t.status->state);
        // A title in the report wins; the terminal's own title only fills in when there is none.
        d.title = t.status->title ? t.status->title : title_of(t);
        d.activity = t.status->msg;
        return d;
    }
    // Only the start of the label is compared, so a numbered one such as "Gemini CLI 2" fits too.
    if (!t.label || !t.label->starts_with("Gemini CLI")) return std::nullopt;
    const std::string_view title = base::trim_unicode_space_start(t.title);
    if (title.empty()) return std::nullopt;
    const char32_t glyph = base::decode_utf8(title, 0).code_point;
    Detected d{.agent_id = "gemini", .source = TerminalAgentSource::TitleGlyph};
    if (glyph == U'\u270B') {
        d.state = TerminalAgentState::NeedsUser;
    } else if (glyph == U'\u2726' || glyph == U'\u23F2') {
        d.state = TerminalAgentState::Working;
    } else if (glyph == U'\u25C7') {
        // U+25C7 stands for both idle and just finished, so the previous state settles it. After
        // Working it means Finished; that holds while the terminal is marked Done and then becomes
        // Idle. After any other state it is Idle.
        if (previous == TerminalAgentState::Finished)
            d.state = t.activity == terminal::TerminalActivity::Done ? TerminalAgentState::Finished
                                                                     : TerminalAgentState::Idle;
        else
            d.state = previous == TerminalAgentState::Working ? TerminalAgentState::Finished : TerminalAgentState::Idle;
    } else {
        // With no result the terminal is not counted as seen, so an entry that came from its title
        // is removed at the end of the watch.
        return std::nullopt;
    }
    return d;
}

bool same_terminal(const TerminalAgent& agent, const runtime::Entity<terminal::Terminal>& t) {
    // The handle is weak: once the terminal is gone it matches nothing. Terminals are compared by
    // identity, so two with equal titles stay apart.
    auto mine = agent.terminal.upgrade();
    return mine && mine.entity_id() == t.entity_id();
}

}  // namespace

std::optional<std::string> agent_for_program(std::string_view text) {
    const std::string lower = base::ascii_lower(text);
    static constexpr std::pair<std::string_view, std::string_view> words[] = {
        {"claude", "claude"},           {"codex", "codex"}, {"gemini", "gemini"}, {"agy", "antigravity"},
        {"antigravity", "antigravity"}, {"cline", "cline"}};
    // The word may stand anywhere in the text, and the first row that fits wins: "My AGY build"
    // gives "antigravity", and a text with both "claude" and "codex" gives "claude".
    for (const auto& [word, id] : words)
        if (lower.find(word) != std::string::npos) return std::string(id);
    return std::nullopt;
}

std::vector<TerminalAgent> watch_terminal_agents(runtime::App& app) {
    if (!app.has_global<TerminalAgents>()) app.set_global(TerminalAgents{});
    const TerminalAgents& agents = app.global<TerminalAgents>();

    // A hook agent stays finished only while its terminal shows it done.
    std::vector<std::string> seen_done;
    // Panes are collected first and changed afterwards, so a pass that finds none does not write
    // to the registry. An entry without a live terminal is left for the removal at the end.
    for (const auto& a : agents.entries) {
        if (a.source != TerminalAgentSource::Hooks || a.state != TerminalAgentState::Finished) continue;
        auto t = a.terminal.upgrade();
        if (t && t.read(app).activity != terminal::TerminalActivity::Done) seen_done.push_back(a.pane);
    }
    if (!seen_done.empty())
        app.update_global<TerminalAgents>([&](TerminalAgents& all) {
            for (auto& a : all.entries)
                if (std::ranges::find(seen_done, a.pane) != seen_done.end()) a.state = TerminalAgentState::Idle;
        });

    // Keys of the terminals in which this pass detected an agent; the removal at the end keeps
    // detected entries by this set.
    std::set<std::string> seen;
    for (const auto& [workspace, list] : terminal::TerminalHub::all_terminals(app)) {
        for (const auto& terminal_entity : list.read(app).terminals) {
            const std::string key = "t" + std::to_string(static_cast<std::uint64_t>(terminal_entity.entity_id()));
            const TerminalAgents& now = app.global<TerminalAgents>();
            // The hooks already keep an entry for this terminal under a pane key of their own.
            // Going on would add a second one for the same agent.
            if (std::ranges::any_of(now.entries, [&](const TerminalAgent& a) {
                    return a.source == TerminalAgentSource::Hooks && same_terminal(a, terminal_entity);
                }))
                continue;
            auto existing = std::ranges::find(now.entries, key, &TerminalAgent::pane);
            const std::optional<TerminalAgentState> previous =
                existing == now.entries.end() ? std::nullopt : std::optional(existing->state);
            const terminal::Terminal& t = terminal_entity.read(app);
            auto found = detect(t, previous);
            if (!found) continue;
            // Recorded before the test for changes, because an unchanged entry leaves the loop
            // early and would otherwise be removed as unseen.
            seen.insert(key);
            // Such an agent reports no status, so its badge is set from here. This has to follow
            // detect, which reads the activity left by the pass before.
            if (found->source == TerminalAgentSource::TitleGlyph)
                set_badge(app, terminal_entity, badge_for(found->state));
            // Test first: writing the registry counts as a change for its observers.
            if (existing != now.entries.end()) {
                // A missing title is no change, but a missing activity is one for a status report,
                // as it clears the old text. A differing source does not count for a launched
                // entry, because the update never changes it and the test would succeed on every
                // pass.
                const bool changed =
                    found->state != existing->state ||
                    (found->source != existing->source && existing->source != TerminalAgentSource::Launched) ||
                    (found->title && existing->title != found->title) ||
                    (found->source == TerminalAgentSource::StatusSequence && found->activity != existing->activity);
                if (!changed) continue;
            }
            const std::int64_t now_time = now_ms();
            app.update_global<TerminalAgents>([&](TerminalAgents& all) {
                // Looked up again because this works on the writable list; a new terminal has no
                // entry yet and gets one here.
                auto entry = std::ranges::find(all.entries, key, &TerminalAgent::pane);
                if (entry == all.entries.end()) {
                    // created_at becomes the launch time when the agent's session is searched for,
                    // and the entry starts without a session id, so that search will pick it up.
                    all.entries.push_back(TerminalAgent{.pane = key,
                                                        .title = found->title,
                                                        .activity = found->activity,
                                                        .terminal = terminal_entity.downgrade(),
                                                        .agent_id = found->agent_id,
                                                        .project_id = workspace,
                                                        .last_event_at = now_time,
                                                        .created_at = now_time,
                                                        .title_follows_terminal = true,
                                                        .source = found->source,
                                                        .state = found->state});
                    return;
                }
                // The time of the last event moves for a new state or a new activity text, but not
                // when only the title changes or the activity is cleared.
                if (entry->state != found->state) {
                    // A changed state is looked for again from the shortest delay.
                    entry->lookup_attempts = 0;
                    entry->last_event_at = now_time;
                } else if (found->activity && entry->activity != found->activity) {
                    entry->last_event_at = now_time;
                }
                // A launched entry keeps its source, since that is what lets it stay in the
                // registry while its terminal shows no agent.
                if (entry->source != TerminalAgentSource::Launched) entry->source = found->source;
                entry->state = found->state;
                if (found->title && entry->title_follows_terminal) entry->title = found->title;
                // An empty activity is copied as well, so an old message does not outlive the
                // report it came from. A title glyph says nothing of the activity and leaves it
                // alone.
                if (found->source == TerminalAgentSource::StatusSequence) entry->activity = found->activity;
            });
        }
    }

    // Entries whose terminal is gone, or no longer shows its agent, go.
    const TerminalAgents& now = app.global<TerminalAgents>();
    // Asked before writing, so a pass without removals leaves the registry untouched. Hook and
    // launched entries go only with their terminal; the others must also have been seen in this
    // pass, so a status that is reset removes its entry.
    const bool any_dead = std::ranges::any_of(now.entries, [&](const TerminalAgent& a) {
        const bool kept = a.source == TerminalAgentSource::Hooks || a.source == TerminalAgentSource::Launched ||
                          seen.contains(a.pane);
        return !a.terminal.upgrade() || !kept;
    });
    std::vector<TerminalAgent> removed;
    if (!any_dead) return removed;
    app.update_global<TerminalAgents>([&](TerminalAgents& all) {
        std::vector<TerminalAgent> kept_entries;
        for (auto& a : all.entries) {
            // This repeats the condition above and has to stay the same: if the two differed,
            // entries could be written back with nothing removed, or a dead one could be missed.
            const bool kept = a.source == TerminalAgentSource::Hooks || a.source == TerminalAgentSource::Launched ||
                              seen.contains(a.pane);
            (!a.terminal.upgrade() || !kept ? removed : kept_entries).push_back(std::move(a));
        }
        // Both lists were filled in registry order, so the entries that stay keep their places
        // relative to one another.
        all.entries = std::move(kept_entries);
    });
    return removed;
}

}  // namespace agent
