/*
 * Finds palette entries by substring, ignoring case. The constructor lowers the texts once, and
 * filter compares against those copies. Its answers are positions in the catalogue the index was
 * built from, so they must be used with that same catalogue.
 */
#include "workspace/palette/filter.h"

#include <algorithm>

#include <QString>

#include "base/text.h"

namespace workspace::palette {

std::string lower_text(std::string_view text) {
    // Plain ASCII skips the round trip through QString. The cast matters where char is signed, as
    // a byte of 0xC3 would otherwise be negative and pass.
    if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return base::ascii_lower(text);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

PaletteIndex::PaletteIndex(const PaletteCatalogue& catalogue) {
    m_groups.reserve(catalogue.size());
    for (const PaletteGroup& group : catalogue) {
        std::vector<Texts>& texts = m_groups.emplace_back();
        texts.reserve(group.entries.size());
        for (const PaletteEntry& entry : group.entries) {
            Texts& t = texts.emplace_back(Texts{.title = lower_text(entry.title), .keywords = {}});
            t.keywords.reserve(entry.keywords.size());
            for (const std::string& word : entry.keywords) t.keywords.push_back(lower_text(word));
        }
    }
}

std::vector<ListedGroup> PaletteIndex::filter(std::string_view typed) const {
    // Input of spaces alone becomes an empty needle, which lists every entry.
    const std::string needle = lower_text(base::trim_unicode_space(typed));
    std::vector<ListedGroup> listed;
    for (std::size_t g = 0; g < m_groups.size(); ++g) {
        ListedGroup found{.group = g, .entries = {}};
        for (std::size_t e = 0; e < m_groups[g].size(); ++e) {
            const Texts& t = m_groups[g][e];
            const auto holds = [&](const std::string& text) { return text.find(needle) != std::string::npos; };
            if (needle.empty() || holds(t.title) || std::ranges::any_of(t.keywords, holds)) found.entries.push_back(e);
        }
        // Groups without a match drop out, so a place in listed can differ from the group's own
        // number.
        if (!found.entries.empty()) listed.push_back(std::move(found));
    }
    return listed;
}

}  // namespace workspace::palette
