// The thread's transcript beyond appending and changing one entry: the tail
// replaced, runs opened and closed, entries revealed, the reply views of
// agent messages with their limit, and what the thread gives back when it goes.

#include <algorithm>

#include "agent/reply/reply.h"
#include "agent/thread/chat_thread.h"
#include "base/text.h"

namespace agent {
namespace {

using Cx = ChatThread::Cx;

void pictures_of_tool(const ToolEntry& tool, std::vector<std::string>& out) {
    out.insert(out.end(), tool.images.begin(), tool.images.end());
    for (const ToolEntry& child : tool.children) pictures_of_tool(child, out);
}

void pictures_of_attachments(const std::vector<AttachmentSummary>& attachments, std::vector<std::string>& out) {
    for (const AttachmentSummary& attachment : attachments)
        if (attachment.image) out.push_back(*attachment.image);
}

void update_scroll(const runtime::Entity<TranscriptScroll>& scroll, runtime::App& app,
                   const std::function<void(TranscriptScroll&, TranscriptScroll::Cx&)>& change) {
    scroll.update(app, [&](TranscriptScroll& rows, TranscriptScroll::Cx& scx) { change(rows, scx); });
}

}  // namespace

std::vector<std::string> collect_held_pictures(std::span<const ThreadEntry> entries) {
    std::vector<std::string> pictures;
    for (const ThreadEntry& entry : entries) {
        if (const auto* user = std::get_if<UserMessage>(&entry)) pictures_of_attachments(user->attachments, pictures);
        if (const auto* call = std::get_if<ToolCallEntry>(&entry)) pictures_of_tool(call->tool, pictures);
    }
    return pictures;
}

void ChatThread::replace_entries_from(std::size_t from, std::vector<ThreadEntry> entries, Cx& cx) {
    auto& list = m_turn.entries;
    const std::size_t start = std::min(from, list.size());
    const std::size_t old_end = list.size();
    std::vector<std::string> pictures = collect_held_pictures(std::span(list).subspan(start));
    if (!pictures.empty() && m_services.release_images) m_services.release_images(pictures, cx.app());
    list.erase(list.begin() + std::ptrdiff_t(start), list.end());
    // Views of the removed messages go with them.
    m_replies.erase(m_replies.lower_bound(start), m_replies.end());
    std::erase_if(m_live_replies, [&](std::size_t index) { return index >= start; });
    m_handed = std::min(m_handed, start);
    const std::size_t added = entries.size();
    for (ThreadEntry& entry : entries) list.push_back(std::move(entry));
    update_scroll(m_scroll, cx.app(), [&](TranscriptScroll& rows, TranscriptScroll::Cx& scx) {
        rows.replace_rows(start, old_end, added, scx);
    });
    changed(cx);
}

void ChatThread::toggle_run(std::size_t index, Cx& cx) {
    const auto run = group_range(m_turn.entries, index);
    if (!run) return;
    std::string key;
    for (std::size_t i = run->first; i < run->second && key.empty(); ++i)
        if (const auto* call = std::get_if<ToolCallEntry>(&m_turn.entries[i])) key = call->tool.id;
    if (!m_expanded_runs.erase(key)) m_expanded_runs.insert(std::move(key));
    update_scroll(m_scroll, cx.app(), [&](TranscriptScroll& rows, TranscriptScroll::Cx& scx) {
        rows.remeasure(run->first, run->second, scx);
    });
    changed(cx);
}

void ChatThread::reveal_entry(std::size_t index, Cx& cx) {
    if (index < m_turn.entries.size()) {
        if (auto* call = std::get_if<ToolCallEntry>(&m_turn.entries[index])) call->tool.expanded = true;
    }
    if (m_view_mode == ChatViewMode::Normal) {
        if (const auto run = group_range(m_turn.entries, index)) {
            for (std::size_t i = run->first; i < run->second; ++i) {
                if (const auto* call = std::get_if<ToolCallEntry>(&m_turn.entries[i])) {
                    m_expanded_runs.insert(call->tool.id);
                    break;
                }
            }
            update_scroll(m_scroll, cx.app(), [&](TranscriptScroll& rows, TranscriptScroll::Cx& scx) {
                rows.remeasure(run->first, run->second, scx);
            });
        }
    }
    entry_updated(index, cx);
    update_scroll(m_scroll, cx.app(),
                  [&](TranscriptScroll& rows, TranscriptScroll::Cx& scx) { rows.scroll_to_entry(index, scx); });
}

void ChatThread::set_note_with_notice(std::string note, std::string notice_text, Cx& cx) {
    m_turn.pending_note = std::move(note);
    push_entry(notice(std::move(notice_text), false), cx);
}

// ----- Reply views

std::optional<runtime::Entity<Reply>> ChatThread::reply_view(std::size_t index) const {
    const auto it = m_replies.find(index);
    if (it == m_replies.end()) return std::nullopt;
    return it->second;
}

void ChatThread::used_reply_view(std::size_t index) {
    if (!m_replies.contains(index)) return;
    if (!m_live_replies.empty() && m_live_replies.back() == index) return;
    std::erase(m_live_replies, index);
    m_live_replies.push_back(index);
    while (m_live_replies.size() > live_reply_limit) {
        m_replies.erase(m_live_replies.front());
        m_live_replies.pop_front();
    }
}

void ChatThread::push_agent_message(std::string text, Cx& cx) {
    ReplyMessage made = agent_message_entry(text, cx.app());
    push_entry(std::move(made.entry), cx);
    const std::size_t index = m_turn.entries.size() - 1;
    m_replies.insert_or_assign(index, std::move(made.reply));
    used_reply_view(index);
}

void ChatThread::append_agent_text(std::size_t index, std::string_view piece, Cx& cx) {
    if (index >= m_turn.entries.size()) return;
    auto* message = std::get_if<AgentMessageEntry>(&m_turn.entries[index]);
    if (!message) return;
    // A piece for the last message, not blank before, changes its row
    // alone; a blank message belongs to the run of tool calls around it.
    const bool alone = index + 1 == m_turn.entries.size() && !base::is_blank(message->text);
    message->text.append(piece);
    if (const auto it = m_replies.find(index); it != m_replies.end())
        it->second.update(cx.app(), [&](Reply& reply, Reply::Cx& rcx) { reply.push_text(piece, rcx); });
    if (alone)
        row_grew(index, cx);
    else
        entry_updated(index, cx);
}

void ChatThread::ensure_reply_view(std::size_t index, Cx& cx) {
    if (index >= m_turn.entries.size()) return;
    if (const auto* message = std::get_if<AgentMessageEntry>(&m_turn.entries[index]);
        message && !m_replies.contains(index)) {
        // Made while its row is drawn, from the text the row shows: the row
        // is measured with it and needs no second layout.
        m_replies.insert_or_assign(index, Reply::create(cx.app(), message->text));
    } else if (const auto* asked = std::get_if<PermissionEntry>(&m_turn.entries[index]);
               asked && !m_replies.contains(index)) {
        // The plan a mode switch proposes reads as the agent's own Markdown.
        const auto* handle = dynamic_cast<const PermissionQuestionHandle*>(asked->request.get());
        const std::optional<std::string>& plan = handle ? handle->entity().read(cx.app()).plan : std::nullopt;
        if (plan) m_replies.insert_or_assign(index, Reply::create(cx.app(), *plan));
    }
    used_reply_view(index);
}

// ----- Release

void ChatThread::on_release(runtime::App& app) {
    release_session(app);
    std::vector<std::string> pictures = collect_held_pictures(m_turn.entries);
    for (const QueuedPrompt& prompt : m_queue) pictures_of_attachments(prompt.attachments, pictures);
    if (!pictures.empty() && m_services.release_images) m_services.release_images(pictures, app);
}

}  // namespace agent
