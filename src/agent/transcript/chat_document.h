#pragma once

// The chat as one selection document: every selectable text a transcript
// row draws stands at a place of it, its entry's index, which of the entry's
// texts and the byte in that text. A selection's two ends are then places in
// the chat rather than in views, so rows scrolled away and given back, or
// never drawn while the selection lasted, keep their order, are drawn
// selected in the first frame they show in, and are copied from the chat.
//
//   auto document = std::make_shared<ChatDocument>(app, thread);
//   plain_text(text).text_source(chat_text_source(document, index, ChatPart::Words, text.size()));

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agent/records/thread_entry.h"
#include "agent/thread/chat_thread.h"
#include "agent/thread/chat_view_mode.h"
#include "agent/transcript/row_map.h"
#include "gui/text_input/window_selection.h"
#include "runtime/app.h"

namespace agent {

// Which of an entry's selectable texts a place lies in, in the order a row
// draws them.
enum class ChatPart : std::uint8_t {
    // A message's, a thought's or a notice's own words.
    Words = 0,
    // What a subagent said last, in its call.
    AgentWords = 1,
    // A tool call's output.
    Output = 2,
    // The plan a waiting question proposes, drawn above its detail.
    Plan = 3,
    // The detail a waiting question sent, with hidden characters written out.
    Detail = 4,
};

// Calls `fn` with each text of an entry that its row draws selectable, in
// their order, as drawn; an entry folded shut draws none. A text lives for
// its call only: a long reply is not copied to be read. A question's texts
// are read from its request in `app`.
void for_each_chat_text(const runtime::App& app, const ThreadEntry& entry,
                        const std::function<void(ChatPart, std::string_view)>& fn);

// The user's text as typed, but with each line's leading spaces and tabs as
// no-break spaces, four to a tab: a tab stop is far wider than the
// indentation meant, and the indentation is never a place to wrap.
// `marks`, when given, gets where the result's bytes stand in `text`, from
// `at` on: a row of a message too long for one text draws so and stands at
// the message's own bytes.
std::string typed_text(std::string_view text, std::vector<gui::SourceMark>* marks = nullptr, std::size_t at = 0);
// A question's detail as its card draws it: hidden characters written out.
std::string shown_question_detail(std::string_view detail);
// The last 600 characters of a subagent's words, never cutting one.
std::string last_words(std::string_view text);

// What the chat's view shows of its entries, kept by the view and read by
// the document, so that a copy holds what the view shows: its view mode and
// its rows, with the runs folded.
struct ChatShown {
    TranscriptRowMap rows;
    ChatViewMode mode = ChatViewMode::Normal;

    // Whether the view draws the entry's texts: not in a folded run nor,
    // for a step, in the summary.
    bool draws(std::size_t index, const ThreadEntry& entry) const;
};

class ChatDocument final : public gui::SelectionDocument {
public:
    // Holds the thread weakly, as the pane does: once the chat went, it
    // reads as empty. With what the view shows gone, every entry counts as
    // drawn.
    ChatDocument(const runtime::App& app, runtime::WeakEntity<ChatThread> thread,
                 std::weak_ptr<const ChatShown> shown = {})
        : m_app(&app), m_thread(std::move(thread)), m_shown(std::move(shown)) {}

    // The place of a byte of an entry's part.
    static std::size_t place(std::size_t entry, ChatPart part, std::size_t byte = 0);

    // The texts of the entries between the two places, each part read from
    // `from` or its start to `to` or its end, on lines of their own without
    // the white space at the joins.
    std::string text_between(std::size_t from, std::size_t to) const override;

private:
    const runtime::App* m_app;
    runtime::WeakEntity<ChatThread> m_thread;
    std::weak_ptr<const ChatShown> m_shown;
};

// Where a text drawn of an entry's part stands in the chat: its bytes are the
// part's from byte `at` on.
std::shared_ptr<const gui::TextSource> chat_text_source(const std::shared_ptr<const ChatDocument>& document,
                                                        std::size_t entry, ChatPart part, std::size_t size,
                                                        std::size_t at = 0);
// The same for a text whose bytes stand at the marks, in the part's bytes.
std::shared_ptr<const gui::TextSource> chat_text_source(const std::shared_ptr<const ChatDocument>& document,
                                                        std::size_t entry, ChatPart part,
                                                        std::vector<gui::SourceMark> marks, std::size_t end);

}  // namespace agent
