#pragma once

// What a change of a chat's entries means for whoever keeps a row for each
// of them (the transcript's scroll model, a drawing's own state by entry).
// The thread emits one for every change of its entries.

#include <cstddef>
#include <string_view>
#include <variant>

#include "base/shared_text.h"

namespace agent {

namespace transcript_change {
// One entry was appended, making `count` entries; the rows from
// `remeasure_from` to the one before the new entry are measured again,
// since what only the last row draws moved on.
struct Appended {
    std::size_t count = 0;
    std::size_t remeasure_from = 0;
};
// The entries start..end changed and are measured again.
struct Changed {
    std::size_t start = 0;
    std::size_t end = 0;
};
// The entries start..old_end gave way to `added` new ones.
struct Replaced {
    std::size_t start = 0;
    std::size_t old_end = 0;
    std::size_t added = 0;
};
// A piece was streamed into the agent message at `index` (its row's
// measuring comes as a `Changed` of its own). The event shares the
// message's text as it was once the piece was in, so a piece costs no copy
// however long it is and whatever the message took since.
struct TextAppended {
    std::size_t index = 0;
    base::SharedText text;
    // Where the piece starts in `text`; it runs to the end.
    std::size_t from = 0;
    std::string_view piece() const { return text.view().substr(from); }
};
}  // namespace transcript_change

using TranscriptChange = std::variant<transcript_change::Appended, transcript_change::Changed,
                                      transcript_change::Replaced, transcript_change::TextAppended>;

}  // namespace agent
