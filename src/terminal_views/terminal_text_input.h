#pragma once

// What a terminal view keeps of the input method: the text it committed
// since the last key the view encoded (so that a later commit may replace
// some of it) and its composition, shown at the cursor and never written to
// the program. Positions are UTF-16 code units, as input methods count them.

#include <optional>
#include <string>

namespace terminal {

class TerminalTextInput {
public:
    // More than this many bytes of committed text keep only the last
    // `committed_kept`: an input method replaces only what it just wrote.
    static constexpr std::size_t committed_limit = 64;
    static constexpr std::size_t committed_kept = 32;

    const std::string& committed() const { return m_committed; }
    const std::string& marked() const { return m_marked; }
    // While a composition runs no key is encoded: its keys are the input method's.
    bool composing() const { return !m_marked.empty(); }

    // A commit, and the road of every plainly typed character. When
    // `replace_from` is given, the committed characters from there on are
    // erased first. Answers the program's input: one DEL per erased
    // character, then the text.
    std::string commit(const std::string& text, std::optional<int> replace_from);
    void mark(std::string text) { m_marked = std::move(text); }
    void unmark() { m_marked.clear(); }
    // A key was encoded: what came before it cannot be replaced any more.
    void key_encoded() { m_committed.clear(); }

    // The length of committed and marked text together, where the caret is.
    int caret() const;

private:
    std::string m_committed;
    std::string m_marked;
};

}  // namespace terminal
