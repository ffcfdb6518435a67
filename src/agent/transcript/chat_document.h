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

#include "agent/records/thread_entry.h"
#include "agent/thread/chat_thread.h"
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
};

// Calls `fn` with each text of an entry that its row draws selectable, in
// their order, as drawn; an entry folded shut draws none. A text lives for
// its call only: a long reply is not copied to be read.
void for_each_chat_text(const ThreadEntry& entry, const std::function<void(ChatPart, std::string_view)>& fn);

// The user's text as typed, but with each line's leading spaces and tabs as
// no-break spaces, four to a tab: a tab stop is far wider than the
// indentation meant, and the indentation is never a place to wrap.
std::string typed_text(std::string_view text);
// The last 600 characters of a subagent's words, never cutting one.
std::string last_words(std::string_view text);

class ChatDocument final : public gui::SelectionDocument {
public:
    // Holds the thread weakly, as the pane does: once the chat went, it
    // reads as empty.
    ChatDocument(const runtime::App& app, runtime::WeakEntity<ChatThread> thread)
        : m_app(&app), m_thread(std::move(thread)) {}

    // The place of a byte of an entry's part.
    static std::size_t place(std::size_t entry, ChatPart part, std::size_t byte = 0);

    // The texts of the entries between the two places, each part read from
    // `from` or its start to `to` or its end, on lines of their own without
    // the white space at the joins.
    std::string text_between(std::size_t from, std::size_t to) const override;

private:
    const runtime::App* m_app;
    runtime::WeakEntity<ChatThread> m_thread;
};

// Where a text drawn of an entry's part stands in the chat: its bytes are the
// part's from byte `at` on.
std::shared_ptr<const gui::TextSource> chat_text_source(const std::shared_ptr<const ChatDocument>& document,
                                                        std::size_t entry, ChatPart part, std::size_t size,
                                                        std::size_t at = 0);

}  // namespace agent
