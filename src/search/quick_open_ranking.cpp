/*
 * Turns a query and a file list into the positions of the best files. score_range collects score
 * and position pairs for one range, on the calling thread or, for long lists, on up to eight
 * threads with a slice each. match_files then joins the pairs and sorts only as many as it
 * returns. The threads share the list read-only, and the stop token is looked at before each block
 * and once more before sorting.
 */
#include "search/quick_open_ranking.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <thread>
#include <utility>

#include "base/cores.h"
#include "search/fuzzy.h"

namespace search {

namespace {

using Candidate = std::pair<std::int32_t, std::size_t>;

// Below this many files one thread ranks faster than several start.
constexpr std::size_t SPLIT_AT = 20'000;

// How many names are scored between two looks at the stop token.
constexpr std::size_t STOP_EVERY = 4096;

void score_range(std::string_view query, const FileList& files, std::size_t from, std::size_t to,
                 const std::stop_token& stop, std::vector<Candidate>& out) {
    for (std::size_t block = from; block < to && !stop.stop_requested(); block += STOP_EVERY) {
        const std::size_t end = std::min(to, block + STOP_EVERY);
        // With no query every file scores 0, so the order rests on the tie rule alone.
        if (query.empty()) {
            for (std::size_t i = block; i < end; ++i) out.emplace_back(0, i);
            continue;
        }
        for (std::size_t i = block; i < end; ++i)
            if (auto score = fuzzy_score(query, files[i])) out.emplace_back(*score, i);
    }
}

}  // namespace

std::vector<std::size_t> match_files(std::string_view query, const FileList& files, std::size_t limit, Ties ties,
                                     std::stop_token stop) {
    std::vector<std::size_t> out;
    if (query.empty() && ties == Ties::ListOrder) {
        out.resize(std::min(files.size(), limit));
        std::iota(out.begin(), out.end(), std::size_t{0});
        return out;
    }
    std::vector<Candidate> candidates;
    std::size_t parts = files.size() < SPLIT_AT ? 1 : std::clamp<std::size_t>(base::usable_cores(), 1, 8);
    if (parts == 1) {
        score_range(query, files, 0, files.size(), stop, candidates);
    } else {
        // Each thread scores a slice of its own; the slices are joined in order.
        std::vector<std::vector<Candidate>> found(parts);
        {
            // Leaving this block joins the threads, so found is complete before it is read.
            std::vector<std::jthread> threads;
            // Rounded up so that no file is left over: 20,001 files in 8 parts give slices of
            // 2501, the last one cut to 2494.
            std::size_t slice = (files.size() + parts - 1) / parts;
            for (std::size_t p = 0; p < parts; ++p)
                threads.emplace_back([&, p] {
                    score_range(query, files, std::min(files.size(), p * slice),
                                std::min(files.size(), (p + 1) * slice), stop, found[p]);
                });
        }
        for (auto& part : found) candidates.insert(candidates.end(), part.begin(), part.end());
    }
    // A stopped pass may have scored only part of the list, whose best need not be the best
    // overall.
    if (stop.stop_requested()) return out;
    auto better = [&](const Candidate& a, const Candidate& b) {
        if (a.first != b.first) return a.first > b.first;
        if (ties == Ties::ShorterFirst && files[a.second].size() != files[b.second].size())
            return files[a.second].size() < files[b.second].size();
        // Positions differ, so no two candidates tie and partial_sort, which is not stable, still
        // gives one fixed order.
        return a.second < b.second;
    };
    auto keep = std::min(candidates.size(), limit);
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(keep), candidates.end(),
                      better);
    out.reserve(keep);
    for (std::size_t i = 0; i < keep; ++i) out.push_back(candidates[i].second);
    return out;
}

}  // namespace search
