/*
 * Maps each selectable text of the chat onto one ordered line of numbers and reads a selection
 * back from it. for_each_chat_text decides which strings an entry offers and in what form,
 * ChatDocument::place packs entry, part and byte into one integer, and text_between walks the
 * entries between two such integers and cuts those strings. The chat_text_source overloads give
 * drawn text its places, so code that draws a text must use the same part and the same byte
 * offsets as for_each_chat_text, or a copy takes other bytes than the ones selected.
 */
#include "agent/transcript/chat_document.h"

#include <algorithm>

#include "agent/records/permission_request.h"
#include "agent/reply/long_text.h"
#include "agent/transcript/entry_parts.h"
#include "base/shown_text.h"
#include "base/text.h"
#include "base/utf8.h"

namespace agent {

namespace {

// A place is an entry's index, a part and a byte, high bits to low: 16 M
// entries of 16 parts, each up to 64 GiB.
constexpr unsigned entry_shift = 40;
// Bits 36 to 39 hold the part, so a ChatPart value must stay below 16; a larger one would spill
// into the entry's index.
constexpr unsigned part_shift = 36;
constexpr std::size_t byte_limit = (std::size_t(1) << part_shift) - 1;
constexpr std::size_t entry_limit = (std::size_t(1) << (64 - entry_shift)) - 1;

}  // namespace

// Each leading space grows from one byte to two and each leading tab from one to eight, so offsets
// in the result drift from those in `text`. For "\tab" with `at` 0 the marks are {0, 0} and {8,
// 1}: output byte 8, the "a", stands at byte 1 of the source.
std::string typed_text(std::string_view text, std::vector<gui::SourceMark>* marks, std::size_t at) {
    std::string out;
    out.reserve(text.size());
    // A mark where the shown bytes stop following the text one for one:
    // at each widened space or tab, and after the last of a line's.
    const auto mark = [&](std::size_t byte) {
        if (!marks) return;
        // A second mark at the same output byte replaces the first. This happens when the text
        // begins with a space or tab, as the mark for byte 0 is already there.
        if (!marks->empty() && marks->back().text == out.size())
            marks->back().document = at + byte;
        else
            marks->push_back({.text = out.size(), .document = at + byte});
    };
    mark(0);
    bool line_start = true;
    bool widened = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The `continue` below leaves line_start true, so a whole run of leading blanks is
        // widened. After any other character but a newline it is false, and spaces between words
        // stay ordinary and can wrap.
        if (line_start && (c == ' ' || c == '\t')) {
            mark(i);
            for (int k = c == '\t' ? 4 : 1; k > 0; --k) out += "\u00a0";
            widened = true;
            continue;
        }
        if (widened) mark(i);
        widened = false;
        line_start = c == '\n';
        out += c;
    }
    return out;
}

std::string last_words(std::string_view text) {
    const std::string_view trimmed = base::trim_unicode_space(text);
    const std::size_t count = base::utf8_char_count(trimmed);
    if (count <= 600) return std::string(trimmed);
    std::string_view rest = trimmed;
    // Steps by whole characters, so the cut never lands inside a UTF-8 sequence. With 750
    // characters the first 150 are dropped.
    for (std::size_t skip = count - 600; skip > 0; --skip) rest.remove_prefix(base::first_chars(rest, 1).size());
    return std::string(rest);
}

void for_each_chat_text(const runtime::App& app, const ThreadEntry& entry,
                        const std::function<void(ChatPart, std::string_view)>& fn) {
    if (const auto* user = std::get_if<UserMessage>(&entry)) {
        // A message too long for one text is drawn as rows, each standing at
        // the message's own bytes.
        if (user->text.size() > LongTextBox::plain_bytes)
            fn(ChatPart::Words, user->text);
        else if (!user->text.empty())
            fn(ChatPart::Words, typed_text(user->text));
    } else if (const auto* agent = std::get_if<AgentMessageEntry>(&entry)) {
        if (!base::is_blank(agent->text)) fn(ChatPart::Words, agent->text.view());
    } else if (const auto* thought = std::get_if<ThoughtEntry>(&entry)) {
        if (thought->expanded) fn(ChatPart::Words, thought->text);
    } else if (const auto* call = std::get_if<ToolCallEntry>(&entry)) {
        const ToolEntry& tool = call->tool;
        if (!tool.expanded || !entry_view::has_details(tool)) return;
        // Offers the shortened words, not the full text, because the tool's row draws last_words
        // too and offsets count from the start of what is drawn.
        if (!base::is_blank(tool.agent_text)) fn(ChatPart::AgentWords, last_words(tool.agent_text));
        if (!base::is_blank(tool.output)) fn(ChatPart::Output, tool.output);
    } else if (const auto* restored = std::get_if<RestoredEntry>(&entry)) {
        fn(ChatPart::Words, restored->text);
    } else if (const auto* notice = std::get_if<NoticeEntry>(&entry)) {
        fn(ChatPart::Words, notice->text);
    } else if (const auto* error = std::get_if<ErrorEntry>(&entry)) {
        if (!error->given_way) fn(ChatPart::Words, error->text);
    } else if (const auto* asked = std::get_if<PermissionEntry>(&entry)) {
        // As the waiting card draws them; an answered one is a line.
        const auto* handle = dynamic_cast<const PermissionQuestionHandle*>(asked->request.get());
        // A request of another type has no card here and so offers no text.
        if (!handle) return;
        const PermissionRequest& shown = handle->entity().read(app);
        if (shown.form || shown.chosen) return;
        if (shown.plan) fn(ChatPart::Plan, *shown.plan);
        if (shown.detail && !permission::too_long_to_show(shown))
            fn(ChatPart::Detail, shown_question_detail(*shown.detail));
    }
}

std::string shown_question_detail(std::string_view detail) { return base::with_hidden_shown(detail, true); }

bool ChatShown::draws(std::size_t index, const ThreadEntry& entry) const {
    switch (mode) {
        case ChatViewMode::Normal: {
            const auto run = rows.run_at(index);
            return !run || !rows.folded(*run);
        }
        case ChatViewMode::Summary:
            return !entry_view::tool_like(entry);
        case ChatViewMode::Detailed:
            break;
    }
    return true;
}

// Places compare as plain integers in chat order. Entry 2, AgentWords, byte 5 becomes (2 << 40) |
// (1 << 36) | 5. Both clamps keep an oversized index or byte inside its own field instead of
// changing its neighbour.
std::size_t ChatDocument::place(std::size_t entry, ChatPart part, std::size_t byte) {
    return (std::min(entry, entry_limit) << entry_shift) | (std::size_t(part) << part_shift) |
           std::min(byte, byte_limit);
}

std::string ChatDocument::text_between(std::size_t from, std::size_t to) const {
    std::vector<std::string> pieces;
    const std::shared_ptr<const ChatShown> shown = m_shown.lock();
    (void)m_thread.read_with(*m_app, [&](const ChatThread& thread) {
        const std::vector<ThreadEntry>& entries = thread.entries();
        // Without the check for no entries, `entries.size() - 1` below would wrap round to a huge
        // index.
        if (to <= from || entries.empty()) return;
        const std::size_t last = std::min(to >> entry_shift, entries.size() - 1);
        for (std::size_t entry = from >> entry_shift; entry <= last; ++entry) {
            if (shown && !shown->draws(entry, entries[entry])) continue;
            for_each_chat_text(*m_app, entries[entry], [&](ChatPart part, std::string_view text) {
                const std::size_t start = place(entry, part);
                // Intersects the selection with this text. If it starts at byte 3 and ends at byte
                // 8 of a 20-byte text, substr(3, 5) is taken; a text outside the selection gives
                // lo >= hi and adds nothing.
                const std::size_t lo = std::max(from, start);
                const std::size_t hi = std::min(to, place(entry, part, text.size()));
                if (lo < hi) pieces.emplace_back(text.substr(lo - start, hi - lo));
            });
        }
    });
    // A selection within one text is returned exactly, with the white space at its ends; trimming
    // is only for joins.
    if (pieces.size() == 1) return std::move(pieces.front());
    // Each text on lines of its own: the white space at a join goes, and a
    // text of white space alone with it.
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::string_view piece = pieces[i];
        if (i > 0) piece = base::trim_unicode_space_start(piece);
        if (i + 1 < pieces.size()) piece = base::trim_unicode_space_end(piece);
        if (piece.empty()) continue;
        if (!out.empty()) out += '\n';
        out += piece;
    }
    return out;
}

std::shared_ptr<const gui::TextSource> chat_text_source(const std::shared_ptr<const ChatDocument>& document,
                                                        std::size_t entry, ChatPart part, std::size_t size,
                                                        std::size_t at) {
    if (!document) return nullptr;
    return std::make_shared<const gui::TextSource>(
        gui::TextSource{document,
                        {{.text = 0, .document = ChatDocument::place(entry, part, at)}},
                        ChatDocument::place(entry, part, at + size)});
}

std::shared_ptr<const gui::TextSource> chat_text_source(const std::shared_ptr<const ChatDocument>& document,
                                                        std::size_t entry, ChatPart part,
                                                        std::vector<gui::SourceMark> marks, std::size_t end) {
    if (!document) return nullptr;
    // Marks arrive as byte offsets in the part and become places in the chat, in the by-value copy
    // that is then moved into the source.
    for (gui::SourceMark& mark : marks) mark.document = ChatDocument::place(entry, part, mark.document);
    return std::make_shared<const gui::TextSource>(
        gui::TextSource{document, std::move(marks), ChatDocument::place(entry, part, end)});
}

}  // namespace agent
