#include <algorithm>

#include "agent/cli_sessions/cli_sessions.h"
#include "agent/cli_sessions/tool_output.h"
#include "agent/notes/tool_label.h"
#include "agent/records/stored_entry.h"
#include "agent/thread/thread_tasks.h"
#include "agent/thread/tool_updates.h"
#include "base/log.h"
#include "base/shown_text.h"
#include "base/text.h"

namespace agent {

namespace {

using Cx = ChatThread::Cx;

// The text a block carries, read in place: a streamed piece may be tens of
// megabytes, and each copy of it costs the window's thread. A link's text is
// written into `written`.
std::string_view block_text(const acp::ContentBlock& block, std::string& written) {
    if (const auto* text = std::get_if<acp::TextContent>(&block.payload)) return text->text;
    if (const auto* link = std::get_if<acp::ResourceLink>(&block.payload)) {
        written = fmt::format("[{}]({})", link->name, link->uri);
        return written;
    }
    if (const auto* resource = std::get_if<acp::EmbeddedResource>(&block.payload)) {
        if (const auto* contents = std::get_if<acp::TextResourceContents>(&resource->resource.contents))
            return contents->text;
    }
    return {};
}

std::string block_text(const acp::ContentBlock& block) {
    std::string written;
    const std::string_view text = block_text(block, written);
    return written.empty() ? std::string(text) : std::move(written);
}

ToolStatus tool_status_of(acp::ToolCallStatus status) {
    switch (status) {
        case acp::ToolCallStatus::Pending:
            return ToolStatus::Pending;
        case acp::ToolCallStatus::InProgress:
            return ToolStatus::Running;
        case acp::ToolCallStatus::Completed:
            return ToolStatus::Done;
        case acp::ToolCallStatus::Failed:
            return ToolStatus::Failed;
    }
    return ToolStatus::Pending;
}

// The shaping rules work on the fields they own; those are moved out and
// back, so that a long terminal text is never copied.
template <class Shape>
void shape_output(ToolEntry& tool, Shape&& shape) {
    ToolOutput out{std::move(tool.id),     std::string(tool_kind_name(tool.kind)),
                   std::move(tool.output), std::move(tool.terminal_text),
                   tool.dropped_lines,     tool.exit_code,
                   std::move(tool.images), std::move(tool.diffs)};
    shape(out);
    tool.id = std::move(out.id);
    tool.output = std::move(out.output);
    tool.terminal_text = std::move(out.terminal_text);
    tool.dropped_lines = out.dropped_lines;
    tool.exit_code = out.exit_code;
    tool.images = std::move(out.images);
    tool.diffs = std::move(out.diffs);
}

void set_content(ToolEntry& tool, const std::vector<acp::ToolCallContent>& content, std::size_t left_out) {
    shape_output(tool, [&](ToolOutput& out) { apply_tool_content(out, content, tool_captures_folder()); });
    if (left_out == 0) return;
    if (!tool.output.empty() && !tool.output.ends_with('\n')) tool.output += '\n';
    tool.output += left_out_note(left_out, "item", "items");
}

void set_meta(ToolEntry& tool, const acp::Meta& meta) {
    if (!meta) return;
    shape_output(tool, [&](ToolOutput& out) { apply_tool_meta(out, meta); });
}

// Appends streamed text to the last entry when it is of the same kind, else
// starts a new entry.
template <class Entry>
void append_text(ChatThread& thread, std::string_view text, Cx& cx) {
    if (text.empty()) return;
    auto& entries = ThreadTasks::turn(thread).entries;
    if (!entries.empty()) {
        if (auto* last = std::get_if<Entry>(&entries.back())) {
            last->text += text;
            thread.entry_updated(entries.size() - 1, cx);
            return;
        }
    }
    thread.push_entry(Entry{std::string(text)}, cx);
}

std::string plan_status(acp::PlanEntryStatus status) {
    switch (status) {
        case acp::PlanEntryStatus::Pending:
            return std::string(plan_item_status_name(PlanItemStatus::Pending));
        case acp::PlanEntryStatus::InProgress:
            return std::string(plan_item_status_name(PlanItemStatus::InProgress));
        case acp::PlanEntryStatus::Completed:
            return std::string(plan_item_status_name(PlanItemStatus::Completed));
    }
    return std::string(plan_item_status_name(PlanItemStatus::Pending));
}

// A sub-agent's words keep their last 4000 bytes, cut on a character boundary.
void keep_tail(std::string& text) {
    constexpr std::size_t limit = 4000;
    if (text.size() <= limit) return;
    std::size_t cut = text.size() - limit;
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
    text.erase(0, cut);
}

}  // namespace

bool ChatThread::apply_to_parent(const acp::SessionUpdate& update, std::string_view parent_id, Cx& cx) {
    const auto found = m_tool_calls.find(m_turn.entries, parent_id);
    if (!found) return false;
    std::size_t index = found->index;
    ToolEntry* parent = nullptr;
    if (found->tool == &std::get<ToolCallEntry>(m_turn.entries[index]).tool) parent = found->tool;
    // Only a child sharing the id stands later than the top-level call it
    // names: the walk finds that call.
    for (std::size_t i = m_turn.entries.size(); i > 0 && !parent; --i)
        if (auto* call = std::get_if<ToolCallEntry>(&m_turn.entries[i - 1]); call && call->tool.id == parent_id) {
            parent = &call->tool;
            index = i - 1;
        }
    if (!parent) return false;
    switch (update.kind) {
        case acp::SessionUpdateKind::AgentMessageChunk:
            if (const auto* chunk = update.get<acp::ContentChunk>()) {
                std::string written;
                parent->agent_text += block_text(chunk->content, written);
                keep_tail(parent->agent_text);
            }
            break;
        case acp::SessionUpdateKind::ToolCall: {
            const auto* call = update.get<acp::ToolCall>();
            if (!call) return true;
            ToolEntry tool = tool_entry_from_call(*call);
            tool.recorded_at = cx.now();
            auto same = std::find_if(parent->children.begin(), parent->children.end(),
                                     [&](const ToolEntry& child) { return child.id == tool.id; });
            if (same != parent->children.end()) {
                *same = std::move(tool);
            } else {
                m_tool_calls.add_child(tool.id, index);
                parent->children.push_back(std::move(tool));
            }
            break;
        }
        case acp::SessionUpdateKind::ToolCallUpdate: {
            const auto* change = update.get<acp::ToolCallUpdate>();
            if (!change) return true;
            for (ToolEntry& child : parent->children)
                if (child.id == change->tool_call_id.view()) {
                    apply_tool_update(child, *change);
                    child.recorded_at = cx.now();
                    break;
                }
            break;
        }
        default:
            // What a sub-agent thinks or plans is its own business.
            return true;
    }
    parent->recorded_at = cx.now();
    entry_updated(index, cx);
    return true;
}

ToolEntry tool_entry_from_call(const acp::ToolCall& call) {
    ToolEntry tool;
    tool.id = call.tool_call_id.str();
    const ToolKind kind = tool_kind_of(call.kind);
    tool.kind = kind;
    tool.title = tool_call_label(call.title, kind, call.raw_input);
    tool.status = tool_status_of(call.status);
    set_content(tool, call.content, call.content_left_out);
    set_meta(tool, call.meta);
    return tool;
}

void apply_tool_update(ToolEntry& tool, const acp::ToolCallUpdateFields& fields) {
    if (fields.kind) tool.kind = tool_kind_of(*fields.kind);
    if (fields.title) tool.title = tool_call_label(*fields.title, tool.kind, fields.raw_input);
    if (fields.status) tool.status = tool_status_of(*fields.status);
    if (fields.content) set_content(tool, *fields.content, fields.content_left_out);
}

void apply_tool_update(ToolEntry& tool, const acp::ToolCallUpdate& update) {
    apply_tool_update(tool, update.fields);
    set_meta(tool, update.meta);
}

void ChatThread::apply_session_update(const acp::SessionUpdate& update, std::string_view,
                                      const std::optional<std::string>& parent_tool_use_id, Cx& cx) {
    const acp::SessionUpdateKind kind = update.kind;
    // What the session is (its commands, options, title and usage) holds
    // whatever the replay and the turn; only the transcript waits for them.
    const bool about_session =
        kind == acp::SessionUpdateKind::AvailableCommandsUpdate || kind == acp::SessionUpdateKind::CurrentModeUpdate ||
        kind == acp::SessionUpdateKind::ConfigOptionUpdate || kind == acp::SessionUpdateKind::SessionInfoUpdate ||
        kind == acp::SessionUpdateKind::UsageUpdate;
    if (!about_session && m_turn.state.replay() == Replay::Skip) return;
    const bool replay = m_turn.state.replay() == Replay::Take;
    if (!about_session && !(replay && kind == acp::SessionUpdateKind::UserMessageChunk)) m_last_update_at = cx.now();
    if (!replay && m_turn.state.idle() && m_connection &&
        (kind == acp::SessionUpdateKind::AgentMessageChunk || kind == acp::SessionUpdateKind::AgentThoughtChunk ||
         kind == acp::SessionUpdateKind::ToolCall))
        watch_agent_turn(m_turn.entries.size(), cx);
    if (parent_tool_use_id && !about_session && apply_to_parent(update, *parent_tool_use_id, cx)) return;

    switch (kind) {
        case acp::SessionUpdateKind::UserMessageChunk: {
            // Outside a replay the agent only echoes the prompt the chat already shows.
            if (!replay) break;
            const auto* chunk = update.get<acp::ContentChunk>();
            if (!chunk) break;
            std::string text = block_text(chunk->content);
            auto& entries = m_turn.entries;
            if (!entries.empty())
                if (auto* last = std::get_if<UserMessage>(&entries.back())) {
                    last->text += text;
                    entry_updated(entries.size() - 1, cx);
                    break;
                }
            push_entry(UserMessage{std::move(text), {}, std::nullopt}, cx);
            break;
        }
        case acp::SessionUpdateKind::AgentMessageChunk:
            if (const auto* chunk = update.get<acp::ContentChunk>()) {
                // The message's reply view takes each piece as it comes.
                std::string written;
                const std::string_view text = block_text(chunk->content, written);
                if (text.empty()) break;
                if (!m_turn.entries.empty() && std::holds_alternative<AgentMessageEntry>(m_turn.entries.back()))
                    append_agent_text(m_turn.entries.size() - 1, text, cx);
                else
                    push_agent_message(std::string(text), cx);
            }
            break;
        case acp::SessionUpdateKind::AgentThoughtChunk:
            if (const auto* chunk = update.get<acp::ContentChunk>()) {
                std::string written;
                append_text<ThoughtEntry>(*this, block_text(chunk->content, written), cx);
            }
            break;
        case acp::SessionUpdateKind::ToolCall: {
            const auto* call = update.get<acp::ToolCall>();
            if (!call) break;
            ToolEntry tool = tool_entry_from_call(*call);
            tool.recorded_at = cx.now();
            // A call sent again starts over: what it held before goes. An id
            // only an earlier turn holds is the agent using it once more (the
            // protocol makes ids unique in a session): the earlier turn stays
            // as it was shown and stored, and this is a new call, the latest,
            // which the id's later updates go to.
            const auto existing = m_tool_calls.find(m_turn.entries, tool.id);
            if (existing && existing->index >= m_turn_changes.turn_of(m_turn.entries.size() - 1).start) {
                *existing->tool = std::move(tool);
                entry_updated(existing->index, cx);
                break;
            }
            push_entry(ToolCallEntry{std::move(tool)}, cx);
            break;
        }
        case acp::SessionUpdateKind::ToolCallUpdate: {
            const auto* change = update.get<acp::ToolCallUpdate>();
            if (!change) break;
            const auto found = m_tool_calls.find(m_turn.entries, change->tool_call_id.view());
            // An update of a call the chat never saw has nothing to change.
            if (!found) break;
            ToolEntry* tool = found->tool;
            const std::size_t index = found->index;
            apply_tool_update(*tool, *change);
            tool->recorded_at = cx.now();
            if (auto* top = std::get_if<ToolCallEntry>(&m_turn.entries[index])) top->tool.recorded_at = cx.now();
            entry_updated(index, cx);
            break;
        }
        case acp::SessionUpdateKind::Plan: {
            const auto* plan = update.get<acp::Plan>();
            if (!plan) break;
            PlanEntry entry;
            for (const acp::PlanEntry& item : plan->entries)
                entry.items.push_back(PlanItem{item.content, plan_status(item.status)});
            entry.left_out = plan->entries_left_out;
            // A plan replaces the turn's earlier plan.
            for (std::size_t i = m_turn.entries.size(); i > 0; --i) {
                if (std::holds_alternative<UserMessage>(m_turn.entries[i - 1])) break;
                if (auto* old = std::get_if<PlanEntry>(&m_turn.entries[i - 1])) {
                    *old = std::move(entry);
                    entry_updated(i - 1, cx);
                    return;
                }
            }
            push_entry(std::move(entry), cx);
            break;
        }
        case acp::SessionUpdateKind::AvailableCommandsUpdate: {
            const auto* commands = update.get<acp::AvailableCommandsUpdate>();
            if (!commands) break;
            m_available_commands.clear();
            for (const acp::AvailableCommand& command : commands->available_commands)
                m_available_commands.emplace_back(command.name, command.description);
            if (commands->commands_left_out > 0)
                QM_INFO("the agent offered {} more commands than are read; they were left out",
                        commands->commands_left_out);
            changed(cx);
            break;
        }
        case acp::SessionUpdateKind::CurrentModeUpdate: {
            const auto* mode = update.get<acp::CurrentModeUpdate>();
            if (!mode) break;
            for (AgentOption& option : m_options) {
                if (option.category == OptionCategory::Mode && option.accepts(mode->current_mode_id.view())) {
                    option.current = mode->current_mode_id.str();
                    remember_option_choice(option.id, option.current, cx.app());
                    break;
                }
            }
            changed(cx);
            break;
        }
        case acp::SessionUpdateKind::ConfigOptionUpdate: {
            base::Json written = update.to_json();
            if (written.is_object() && written.contains("configOptions"))
                apply_config_options(written["configOptions"], cx);
            break;
        }
        case acp::SessionUpdateKind::SessionInfoUpdate: {
            const auto* info = update.get<acp::SessionInfoUpdate>();
            if (!info || !info->title.has_value() || !m_turn.stored_row) break;
            // The agent's title is made from the prompt, the program's own
            // note in front of it included: the note never names a chat, and
            // a title that holds nothing else leaves the chat's name as it is.
            // Stored with what it hides written out: a chat is picked and
            // approved for by the name it shows.
            const std::string title = base::with_hidden_shown(prompt_title(info->title.value()).value_or(""), false);
            store::Session& row = *m_turn.stored_row;
            if (!m_auto_title || row.title != *m_auto_title || title.empty() || title == row.title) break;
            if (auto stored = store::set_session_title(m_services.store, row.id, title); !stored) {
                QM_THREAD_WARN("renaming a chat failed: {}", stored.error().with_causes());
                break;
            }
            row.title = title;
            m_auto_title = title;
            cx.emit(ChatThreadEvent{thread_event::TitleChanged{}});
            changed(cx);
            break;
        }
        case acp::SessionUpdateKind::UsageUpdate: {
            const auto* used = update.get<acp::UsageUpdate>();
            if (!used) break;
            ReportedUsage record;
            record.context_used = used->used;
            record.context_size = used->size;
            if (used->cost) record.cost = store::UsageCost{used->cost->amount, used->cost->currency};
            record.totals = true;
            const std::string& id = m_agent.info.id;
            record.known_agent = id == "claude" || id == "codex" || id == "gemini";
            record_usage(std::move(record), cx);
            break;
        }
        // The agent's notices only mark the chat as recently active; the
        // transcript keeps to what the user and the agent said and did.
        case acp::SessionUpdateKind::Notice:
        case acp::SessionUpdateKind::CompactionUpdate:
        case acp::SessionUpdateKind::CompactionSummaryChunk:
            break;
    }
}

void ChatThread::record_usage(ReportedUsage record, Cx& cx) {
    record.session = m_turn.agent_session_id.value_or(std::string());
    for (const AgentOption& option : m_options) {
        if (option.category == OptionCategory::Model) {
            record.model = option.current;
            break;
        }
    }
    if (m_turn.stored_row) {
        store::UsageReport report;
        report.input_tokens = record.input_tokens;
        report.output_tokens = record.output_tokens;
        report.cached_tokens = record.cached_read_tokens;
        if (record.context_used && record.context_size)
            report.context = store::ContextUse{*record.context_used, *record.context_size};
        report.source = record.session;
        report.model = record.model;
        report.cost = record.cost;
        report.increments = !record.totals;
        // On the chat's writer, after its rows; the totals it answers are
        // the chat's own once they land (answers come back in order).
        auto saving = m_writes.spawn([store = m_services.store, id = m_turn.stored_row->id,
                                      report = std::move(report)] { return store::record_usage(store, id, report); });
        cx.spawn([saving = std::move(saving)](runtime::WeakEntity<ChatThread> weak,
                                              runtime::App& app) mutable -> runtime::Task<void> {
              base::Result<store::SessionUsage> saved = co_await std::move(saving);
              if (!saved) {
                  QM_THREAD_WARN("saving usage failed: {}", saved.error().with_causes());
                  co_return;
              }
              (void)weak.update(app, [&](ChatThread& thread, Cx& tcx) {
                  thread.m_session_usage = std::move(*saved);
                  thread.changed(tcx);
              });
          }).detach();
    }
    m_usage = std::move(record);
    changed(cx);
}

}  // namespace agent
