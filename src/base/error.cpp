#include "base/error.h"

namespace base {

namespace {

// An outer message written as a sentence keeps its full stop for the end of
// the joined text, so that "Saving failed." and "disk full" read as one
// sentence rather than "Saving failed.: disk full".
bool ends_with_single_stop(std::string_view text) { return text.ends_with('.') && !text.ends_with(".."); }

bool ends_a_sentence(std::string_view text) {
    return text.ends_with('.') || text.ends_with('!') || text.ends_with('?') || text.ends_with("\u2026");
}

}  // namespace

std::string Error::with_causes() const {
    std::string out = m_messages.front();
    bool sentence = false;
    for (size_t i = 1; i < m_messages.size(); ++i) {
        if (ends_with_single_stop(out)) {
            out.pop_back();
            sentence = true;
        }
        out += ": ";
        out += m_messages[i];
    }
    if (sentence && !ends_a_sentence(out)) out += '.';
    return out;
}

}  // namespace base
