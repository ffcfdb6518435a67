/*
 * Turns the hook reports of agents' programs into state kept in the registry entry of their pane.
 * handle_agent_event finds the entry and has apply_hook_event change it inside one registry
 * update, then shows the resulting state on the entry's terminal. When a stop report brings no
 * closing message, the transcript is read on a background thread and its line stored once it
 * arrives, if the pane still has an entry. needs_save compares an entry with the copies last
 * written for its chat, so that not every event leads to a write.
 */
#include "agent/terminal_agents/hook_events.h"

#include <algorithm>

#include <QString>

#include "base/text.h"
#include "base/utf8.h"
#include "platform/read_file.h"

namespace agent {

namespace {

constexpr std::size_t first_line_limit = 200;
constexpr std::size_t transcript_tail = 256 * 1024;

std::optional<std::string> text_at(const base::Json& object, std::string_view key) {
    const base::Json* value = base::json_member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// The check for emptiness matters because all_of accepts an empty text.
bool plain_session_id(std::string_view id) {
    return !id.empty() && std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string lowercase(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

// The pointer leads into the entries vector, so it holds only until entries are added or removed;
// callers use it within a single registry update.
TerminalAgent* find(TerminalAgents& agents, std::string_view pane) {
    auto it = std::ranges::find(agents.entries, pane, &TerminalAgent::pane);
    return it == agents.entries.end() ? nullptr : &*it;
}

}  // namespace

// An idle entry with neither title nor session id has nothing worth a chat; any other entry
// without a chat needs one. After that, a changed title or session id counts at once, while time
// alone counts in steps: with saved_at 100000, an event at 129999 is not enough and one at 130000
// is. A new activity line counts only in Finished or Idle, so the line of each tool call causes no
// write by itself.
bool needs_save(const TerminalAgent& a) {
    if (!a.title && !a.session_id && a.state == TerminalAgentState::Idle) return false;
    if (!a.chat_id) return true;
    if (a.title && a.saved_title != a.title) return true;
    if (a.session_id && a.saved_session_id != a.session_id) return true;
    if (a.last_event_at > a.saved_at && (a.saved_at == 0 || a.last_event_at - a.saved_at >= touch_step_ms)) return true;
    return (a.state == TerminalAgentState::Finished || a.state == TerminalAgentState::Idle) && a.activity &&
           a.saved_activity != a.activity;
}

// A text of blank lines only gives none, as does an empty one: "\n  \n hi \n" gives "hi".
std::optional<std::string> first_line(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = base::trim_unicode_space(text.substr(start, end - start));
        if (!line.empty()) return std::string(base::first_chars(line, first_line_limit));
        if (end == text.size()) break;
        start = end + 1;
    }
    return std::nullopt;
}

// Error and Idle have no mark, so passing the result to set_badge clears whatever the terminal
// showed before.
std::optional<terminal::TerminalActivity> badge_for(TerminalAgentState state) {
    switch (state) {
        case TerminalAgentState::NeedsUser:
            return terminal::TerminalActivity::Blocked;
        case TerminalAgentState::Working:
            return terminal::TerminalActivity::Working;
        case TerminalAgentState::Finished:
            return terminal::TerminalActivity::Done;
        case TerminalAgentState::Error:
        case TerminalAgentState::Idle:
            break;
    }
    return std::nullopt;
}

// Session id, transcript path and time are taken from an event of any name, even one not handled
// below. An id with other characters is ignored and the earlier one stays. An event that is no
// object leaves the record untouched.
bool apply_hook_event(TerminalAgent& agent, const base::Json& event, std::int64_t now) {
    if (!event.is_object()) return false;
    if (auto id = text_at(event, "session_id"); id && plain_session_id(*id)) agent.session_id = id;
    if (auto path = text_at(event, "transcript_path")) agent.transcript_path = std::filesystem::path(*path);
    agent.last_event_at = now;
    const std::string name = text_at(event, "hook_event_name").value_or("");
    if (name == "UserPromptSubmit") {
        // Only the first prompt with a non-blank line names the agent; later prompts leave the
        // title alone.
        if (!agent.title) agent.title = first_line(text_at(event, "prompt").value_or(""));
        agent.state = TerminalAgentState::Working;
        agent.activity.reset();
    } else if (name == "PreToolUse") {
        agent.state = TerminalAgentState::Working;
        const std::string tool = text_at(event, "tool_name").value_or("a tool");
        std::optional<std::string> detail;
        // The first of these keys holding a string decides, even when that string is blank; then
        // the tool's name stands alone. For the tool "Bash" and the command "ls -la\npwd" the
        // activity becomes "Bash: ls -la".
        if (const base::Json* input = base::json_object(event, "tool_input"))
            for (std::string_view key : {"command", "file_path", "path", "pattern", "url", "description"})
                if ((detail = text_at(*input, key))) break;
        auto line = detail ? first_line(*detail) : std::nullopt;
        agent.activity = line ? tool + ": " + *line : tool;
    } else if (name == "PostToolUse") {
        agent.state = TerminalAgentState::Working;
    } else if (name == "Notification") {
        // For the reminder, state and activity stay as they were, so a finished agent does not
        // turn into one that needs the user; the event's time has already been recorded.
        const std::string message = text_at(event, "message").value_or("");
        // Claude Code's idle reminder is no question of its own.
        if (lowercase(message).find("waiting for your input") != std::string::npos) return false;
        agent.state = TerminalAgentState::NeedsUser;
        agent.activity = first_line(message);
    } else if (name == "Stop") {
        agent.state = TerminalAgentState::Finished;
        if (auto line = first_line(text_at(event, "last_assistant_message").value_or(""))) {
            agent.activity = line;
            return false;
        }
        // Without a closing message the activity still holds an earlier line, so the caller is
        // asked to read the transcript, provided its path is known.
        return agent.transcript_path.has_value();
    } else if (name == "SessionEnd") {
        agent.state = TerminalAgentState::Idle;
    }
    return false;
}

// Walks the lines from the end, each parsed as JSON by itself, and stops at the newest assistant
// message with a non-blank text. In a file of 300 KiB the reading starts at 44 KiB, mostly in the
// middle of a line; that piece fails to parse and is passed over like any other line that is no
// JSON object.
std::optional<std::string> read_last_assistant_line(const std::filesystem::path& transcript) {
    // The transcript's name comes from the agent: a pipe there is refused.
    auto file = platform::NamedFile::open(transcript);
    if (!file) return std::nullopt;
    const std::uint64_t from = file->size() > transcript_tail ? file->size() - transcript_tail : 0;
    auto bytes = file->read_at(from, transcript_tail);
    if (!bytes) return std::nullopt;
    const std::string text = base::lossy_utf8(*bytes);
    std::size_t end = text.size();
    while (true) {
        // `end` is the index just past the line, so the search for the newline before it begins at
        // end - 1. At 0 that would wrap round and find the last newline of the text again, and the
        // loop would never finish.
        const std::size_t cut = end == 0 ? std::string::npos : text.rfind('\n', end - 1);
        const std::size_t start = cut == std::string::npos ? 0 : cut + 1;
        std::string_view line(text.data() + start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (auto json = base::parse_json(line); json && json->is_object() && text_at(*json, "type") == "assistant") {
            const base::Json* message = base::json_object(*json, "message");
            const base::Json* content = message ? base::json_array(*message, "content") : nullptr;
            if (content)
                for (auto it = content->rbegin(); it != content->rend(); ++it) {
                    if (!it->is_object() || text_at(*it, "type") != "text") continue;
                    auto words = text_at(*it, "text");
                    if (!words) continue;
                    // Only the last text block of a message is tried; if it is blank, the search
                    // goes on with the line before.
                    if (auto first = first_line(*words)) return first;
                    break;
                }
        }
        if (cut == std::string::npos) return std::nullopt;
        end = cut;
    }
}

void set_badge(runtime::App& app, const runtime::Entity<terminal::Terminal>& terminal,
               std::optional<terminal::TerminalActivity> badge) {
    terminal.update(app, [&](terminal::Terminal& t, runtime::Context<terminal::Terminal>& cx) {
        // Leaving early spares observers an event and a redraw when successive hooks report the
        // same state.
        if (t.activity == badge) return;
        t.activity = badge;
        cx.emit(terminal::TerminalEvent::StatusChanged);
        cx.notify();
    });
}

// An unknown pane, a missing registry or parameters that are no object also answer null, not an
// error.
base::Result<base::Json> handle_agent_event(const base::Json& params, runtime::App& app) {
    if (!params.is_object() || !app.has_global<TerminalAgents>()) return base::Json();
    const std::string pane = text_at(params, "pane").value_or("");
    const base::Json* found = base::json_member(params, "event");
    const base::Json event = found ? *found : base::Json();
    bool read_transcript = false;
    std::optional<std::filesystem::path> transcript;
    bool known = false;
    app.update_global<TerminalAgents>([&](TerminalAgents& agents) {
        TerminalAgent* agent = find(agents, pane);
        if (!agent) return;
        known = true;
        read_transcript = apply_hook_event(*agent, event, now_ms());
        transcript = agent->transcript_path;
    });
    if (!known) return base::Json();
    if (read_transcript && transcript) {
        // The job holds its own copy of the path and touches no registry data. After the wait the
        // entry is looked up again by pane, since entries may have moved or gone meanwhile.
        app.spawn([pane, path = *transcript](runtime::App& app) -> runtime::Task<void> {
               auto job = app.background().spawn([path] { return read_last_assistant_line(path); });
               auto line = co_await std::move(job);
               if (!line || !app.has_global<TerminalAgents>()) co_return;
               app.update_global<TerminalAgents>([&](TerminalAgents& agents) {
                   if (TerminalAgent* agent = find(agents, pane)) agent->activity = line;
               });
           })
            .detach();
    }
    // The mark depends on the state alone, so it does not wait for the transcript. If the terminal
    // is gone, the entry keeps its new state and no mark is set.
    const auto& agents = app.global<TerminalAgents>();
    auto it = std::ranges::find(agents.entries, pane, &TerminalAgent::pane);
    if (it != agents.entries.end())
        if (auto terminal = it->terminal.upgrade()) set_badge(app, terminal, badge_for(it->state));
    return base::Json();
}

}  // namespace agent
