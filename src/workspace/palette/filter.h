#pragma once

// The palette's filter: the typed text, without the white space at its
// ends and lower-cased, must occur as one piece in an entry's lower-cased
// title or in one of its lower-cased search words. Entries keep the
// catalogue's order; nothing is scored.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/palette/entries.h"

namespace workspace::palette {

// Unicode lower-casing, with a plain pass for ASCII text.
std::string lower_text(std::string_view text);

// The entries of one group that the typed text lists, in order.
struct ListedGroup {
    std::size_t group = 0;
    std::vector<std::size_t> entries;
};

// The catalogue's texts lower-cased once per opening, so that typing only
// compares.
class PaletteIndex {
public:
    explicit PaletteIndex(const PaletteCatalogue& catalogue);

    // Only the groups with a listed entry; every entry for a blank text.
    std::vector<ListedGroup> filter(std::string_view typed) const;

private:
    struct Texts {
        std::string title;
        std::vector<std::string> keywords;
    };
    std::vector<std::vector<Texts>> m_groups;
};

}  // namespace workspace::palette
