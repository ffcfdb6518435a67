#pragma once

// The reading of a reviewing agent's answer: the fenced block tagged
// "json quillmarch-review" at the end of its reply, read leniently (other
// tags, no fences, trailing commas, synonyms of the finding fields, missing
// titles and keys) into the program's own forms. Reading never fails: a reply
// without a readable block gives no answer, and the caller words the message.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"

namespace review {

struct ReportedFinding {
    std::string key = {};
    // "critical", "major", "minor" or "nit".
    std::string severity = {};
    std::string path = {};
    std::optional<std::uint64_t> line = {};
    std::optional<std::uint64_t> end_line = {};
    std::string title = {};
    std::string details = {};
    std::string evidence = {};
    std::string suggestion = {};
    std::string impact = {};
    std::string likelihood = {};
    std::string suggested_code = {};
    friend bool operator==(const ReportedFinding&, const ReportedFinding&) = default;
};

struct CheckAnswer {
    // Trimmed and upper-cased, as the prompts list labels ("F3").
    std::string label = {};
    std::string note = {};
    // The problem is gone, or the finding does not hold.
    bool fixed = false;
    friend bool operator==(const CheckAnswer&, const CheckAnswer&) = default;
};

struct ReviewAnswer {
    std::string summary = {};
    // "approve", "request_changes" or "comment".
    std::string verdict = {};
    // In severity order, stable.
    std::vector<ReportedFinding> findings = {};
    std::vector<std::string> resolved = {};
    std::vector<CheckAnswer> checks = {};
};

// The fenced blocks that may hold an answer, in reply order; the whole reply
// when it holds none and begins with "{".
std::vector<std::string_view> answer_blocks(std::string_view reply);
std::string drop_trailing_commas(std::string_view text);
// One JSON value under the answer blocks' strict rules and nesting limit.
std::optional<base::Json> read_block_json(std::string_view block);

std::optional<ReviewAnswer> parse_answer(std::string_view reply);
std::optional<ReportedFinding> read_finding(const base::Json& element);
std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>> read_line_range(const base::Json* value);
std::string finding_key(std::string_view path, std::string_view title);
std::vector<CheckAnswer> read_checks(const base::Json& checks);

// The bold-labelled paragraphs "What happens", "Why it matters" and
// "Example" of the texts that are not blank.
std::string explanation_body(std::string_view what, std::string_view why, std::string_view example);

// The answer about an author's reply to a finding, from the last block
// tagged "json quillmarch-claim" or any other candidate with an "agree" key.
struct ClaimAnswer {
    bool agree = false;
    std::string reply = {};
    friend bool operator==(const ClaimAnswer&, const ClaimAnswer&) = default;
};
std::optional<ClaimAnswer> read_claim_answer(std::string_view reply);

}  // namespace review
