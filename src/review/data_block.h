#pragma once

// The hidden data block that ends every posted review body: the review and
// its findings as compact JSON in strict Base64 inside an HTML comment
// GitHub does not show, fitted into the body's 60,000 bytes, and read back
// from a conversation comment.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/reviews.h"

namespace review {

struct Shared {
    std::string label = {};
    std::string severity = {};
    std::string impact = {};
    std::string likelihood = {};
    std::string path = {};
    std::optional<std::uint64_t> line = {};
    std::optional<std::uint64_t> end_line = {};
    std::string title = {};
    std::string body = {};
    std::string evidence = {};
    std::string suggestion = {};
    std::string suggested_code = {};
    std::string status = {};
    std::string status_by = {};
    std::string reason = {};
    std::string note = {};
    std::uint32_t first_round = 0;
    bool found_late = false;
    std::optional<std::uint64_t> comment_id = {};
    std::optional<std::uint64_t> issue_number = {};
    friend bool operator==(const Shared&, const Shared&) = default;
};

struct SharedReview {
    std::uint32_t v = 1;
    std::uint32_t round = 0;
    std::string sha = {};
    std::string verdict = {};
    std::string summary = {};
    std::string reviewer = {};
    std::vector<Shared> findings = {};
    friend bool operator==(const SharedReview&, const SharedReview&) = default;
};

inline constexpr std::size_t body_limit = 60'000;

Shared shared_finding(const store::PrFinding& finding);
// The compact JSON of the record, keys in the order written.
std::string shared_review_json(const SharedReview& review);
// The block line, or empty when no block fits beside `body_length` bytes.
std::string write_data_block(const store::PrReview& review, std::string_view verdict, std::string_view login,
                             const std::vector<store::PrFinding>& findings, std::size_t body_length);
std::optional<SharedReview> read_data_block(std::string_view body);

}  // namespace review
