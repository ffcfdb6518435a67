// The thread's transcript beyond appending and changing one entry: the tail
// replaced, entries opened, agent messages and their streamed pieces, and
// what the thread gives back when it goes.

#include <algorithm>

#include "agent/thread/chat_thread.h"
#include "base/text.h"

namespace agent {
namespace {

using Cx = ChatThread::Cx;

// Depth first: a tool's own images come before those of its children, at any depth of nesting. A
// tool with images a and b and a child holding c adds a, b, c.
void pictures_of_tool(const ToolEntry& tool, std::vector<std::string>& out) {
    out.insert(out.end(), tool.images.begin(), tool.images.end());
    for (const ToolEntry& child : tool.children) pictures_of_tool(child, out);
}

void pictures_of_attachments(const std::vector<AttachmentSummary>& attachments, std::vector<std::string>& out) {
    for (const AttachmentSummary& attachment : attachments)
        if (attachment.image) out.push_back(*attachment.image);
}

}  // namespace

// Only user messages and tool calls are looked into. A picture that two entries name is listed
// twice, as nothing here merges duplicates.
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
    // A start past the end is clamped, which turns the call into a plain append: with 5 entries, a
    // `from` of 9 becomes 5 and nothing is removed.
    const std::size_t start = std::min(from, list.size());
    const std::size_t old_end = list.size();
    // Gathered before the erase, because the names of the pictures live in the entries about to
    // go.
    std::vector<std::string> pictures = collect_held_pictures(std::span(list).subspan(start));
    if (!pictures.empty() && m_services.release_images) m_services.release_images(pictures, cx.app());
    list.erase(list.begin() + std::ptrdiff_t(start), list.end());
    // An unset card index compares less than any number, so this resets only a card that stood in
    // the removed tail.
    if (m_sign_in_card >= start) m_sign_in_card.reset();
    // Both marks count entries from the front and must not reach past the part that was kept. With
    // start 3, a mark of 7 drops to 3 and a mark of 2 stays.
    m_handed = std::min(m_handed, start);
    m_writer_current_to = std::min(m_writer_current_to, start);
    const std::size_t added = entries.size();
    for (ThreadEntry& entry : entries) list.push_back(std::move(entry));
    m_turn_changes.replaced_from(list, start);
    // `old_end` is the length before the erase. Replacing the last two of 5 entries by one gives
    // start 3, old_end 5, added 1.
    cx.emit(TranscriptChange{transcript_change::Replaced{.start = start, .old_end = old_end, .added = added}});
    changed(cx);
}

void ChatThread::open_entry(std::size_t index, Cx& cx) {
    if (index < m_turn.entries.size()) {
        if (auto* call = std::get_if<ToolCallEntry>(&m_turn.entries[index])) call->tool.expanded = true;
    }
    entry_updated(index, cx);
}

// The note stays on the turn and only the notice becomes an entry. A second call overwrites a note
// still waiting there.
void ChatThread::set_note_with_notice(std::string note, std::string notice_text, Cx& cx) {
    m_turn.pending_note = std::move(note);
    push_entry(notice(std::move(notice_text), false), cx);
}

void ChatThread::push_agent_message(std::string text, Cx& cx) {
    AgentMessageEntry entry;
    entry.text = std::move(text);
    push_entry(std::move(entry), cx);
}

void ChatThread::append_agent_text(std::size_t index, std::string_view piece, Cx& cx) {
    if (index >= m_turn.entries.size()) return;
    auto* message = std::get_if<AgentMessageEntry>(&m_turn.entries[index]);
    if (!message) return;
    // A piece for the last message, not blank before, changes its row
    // alone; a blank message belongs to the run of tool calls around it.
    const bool alone = index + 1 == m_turn.entries.size() && !base::is_blank(message->text);
    // Taken before the append, like `alone` above, since the new piece changes both the length and
    // the blankness. For "Hel" followed by "lo" the event carries the text "Hello" with from 3.
    const std::size_t from = message->text.size();
    message->text.append(piece);
    cx.emit(TranscriptChange{transcript_change::TextAppended{.index = index, .text = message->text, .from = from}});
    if (alone)
        row_grew(index, cx);
    else
        entry_updated(index, cx);
}

// ----- Release

void ChatThread::on_release(runtime::App& app) {
    release_session(app);
    std::vector<std::string> pictures = collect_held_pictures(m_turn.entries);
    // A queued prompt may have no entry in the transcript yet, so its attachments have to be
    // gathered from the queue itself.
    for (const QueuedPrompt& prompt : m_queue) pictures_of_attachments(prompt.attachments, pictures);
    if (!pictures.empty() && m_services.release_images) m_services.release_images(pictures, app);
}

}  // namespace agent
