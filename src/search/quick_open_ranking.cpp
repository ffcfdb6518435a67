#include "search/quick_open_ranking.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <utility>

#include "search/fuzzy.h"

namespace search {

std::vector<std::size_t> match_files(std::string_view query, const FileList& files, std::size_t limit) {
    std::vector<std::size_t> out;
    if (query.empty()) {
        out.resize(std::min(files.size(), limit));
        std::iota(out.begin(), out.end(), std::size_t{0});
        return out;
    }
    std::vector<std::pair<std::int32_t, std::size_t>> candidates;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (auto score = fuzzy_score(query, files[i])) candidates.emplace_back(*score, i);
    auto better = [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    };
    auto keep = std::min(candidates.size(), limit);
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(keep), candidates.end(),
                      better);
    out.reserve(keep);
    for (std::size_t i = 0; i < keep; ++i) out.push_back(candidates[i].second);
    return out;
}

}  // namespace search
