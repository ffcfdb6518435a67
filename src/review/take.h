#pragma once

// Turning a reviewing agent's reply into its round's stored findings: the
// earlier round's findings carried forward through the diff between the two
// heads, the agent's checks of them applied, the new findings placed by
// their evidence and numbered F1, F2, ..., and the whole list written in one
// store transaction with the round's summary and verdict.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "review/answer.h"
#include "store/handle.h"
#include "store/reviews.h"

namespace review {

struct TakenCounts {
    std::size_t new_open = 0;
    std::size_t fixed_now = 0;
    std::size_t open = 0;
    std::size_t unplaced_new = 0;
    friend bool operator==(const TakenCounts&, const TakenCounts&) = default;
};

struct DiffHunk {
    std::uint64_t old_start = 0;
    std::uint64_t old_count = 0;
    std::uint64_t new_start = 0;
    std::uint64_t new_count = 0;
};

struct DiffFile {
    std::optional<std::string> old_path = {};
    std::optional<std::string> new_path = {};
    std::vector<DiffHunk> hunks = {};
};

using DiffMap = std::vector<DiffFile>;

// The files and hunks of a zero-context diff.
DiffMap parse_diff_hunks(std::string_view diff);

struct MovedPlace {
    std::string path = {};
    std::uint64_t line = 0;
    std::uint64_t end = 0;
};
// None when the finding's file was deleted.
std::optional<MovedPlace> map_through_diff(const DiffMap& diff, std::string_view path, std::uint64_t line,
                                           std::uint64_t end);

struct EvidenceRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    friend bool operator==(const EvidenceRange&, const EvidenceRange&) = default;
};
// Where the evidence stands in the file, nearest the reported line (0: none).
std::optional<EvidenceRange> place_by_evidence(std::string_view file, std::string_view evidence,
                                               std::uint64_t reported_line);

// The reviewed file as of the round: the working file for a review of the
// user's own changes, else the file at the reviewed head, falling back to
// the working file. None for a path that is not a plain relative one.
std::optional<std::string> read_reviewed_file(const store::PrReview& review, const std::filesystem::path& folder,
                                              std::string_view path);

void apply_check(store::PrFinding& finding, std::string_view kind, std::string_view agent, bool fixed,
                 std::string_view note);

// The round's list before sorting, from the earlier round's findings.
std::vector<store::PrFinding> carry_findings(const store::PrReview& review, const ReviewAnswer& answer,
                                             const std::vector<store::PrFinding>& earlier,
                                             const std::optional<DiffMap>& diff, const std::filesystem::path& folder,
                                             std::string_view agent);

// "request_changes" when an open finding is major or critical, "comment"
// when one is minor, else "approve".
std::string verdict_of_findings(const std::vector<store::PrFinding>& findings);

// None when the reply holds no answer block; nothing is written then.
[[nodiscard]] base::Result<std::optional<TakenCounts>> take_review_answer(const store::StoreHandle& store,
                                                                          const store::PrReview& review,
                                                                          std::string_view reply,
                                                                          const std::filesystem::path& folder,
                                                                          std::string_view agent_name);

}  // namespace review
