#include "terminal_views/terminal_text_input.h"

#include <algorithm>

#include "gui/text_input/utf16.h"

namespace terminal {

std::string TerminalTextInput::commit(const std::string& text, std::optional<int> replace_from) {
    m_marked.clear();
    std::string input;
    if (replace_from) {
        const std::size_t from = gui::utf8_offset(m_committed, static_cast<std::size_t>(std::max(*replace_from, 0)));
        // The program's line editor erases characters, not UTF-16 units: one
        // DEL for a character outside the basic plane too.
        std::size_t characters = 0;
        for (std::size_t i = from; i < m_committed.size(); ++i)
            if ((static_cast<unsigned char>(m_committed[i]) & 0xC0) != 0x80) ++characters;
        input.append(characters, '\x7f');
        m_committed.resize(from);
    }
    if (text.empty()) return input;
    input += text;
    m_committed += text;
    if (m_committed.size() > committed_limit) {
        std::size_t cut = m_committed.size() - committed_kept;
        while (cut < m_committed.size() && (static_cast<unsigned char>(m_committed[cut]) & 0xC0) == 0x80) ++cut;
        m_committed.erase(0, cut);
    }
    return input;
}

int TerminalTextInput::caret() const {
    return static_cast<int>(gui::utf16_length(m_committed) + gui::utf16_length(m_marked));
}

}  // namespace terminal
