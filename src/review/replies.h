#pragma once

// Reading the people's answers to a posted review: the status words at the
// start of a reply, a finding named by its label at the start of a
// conversation comment, the ticked boxes of an edited summary comment, and
// the new replies to a review's findings. Pure functions.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "github/records.h"
#include "store/reviews.h"

namespace review {

struct ReplyVerdict {
    std::string reason = {};
    // "fixed", "not_problem" or "wont_fix".
    std::string status = {};
    friend bool operator==(const ReplyVerdict&, const ReplyVerdict&) = default;
};

struct FindingReply {
    std::string label = {};
    std::string author = {};
    std::string body = {};
    std::optional<ReplyVerdict> verdict = {};
    // "line" or "conversation".
    std::string kind = {};
    std::uint64_t id = 0;
};

// The label ("F" and the digits as written) and the rest of the text.
std::optional<std::pair<std::string, std::string>> finding_reference(std::string_view text);
std::optional<ReplyVerdict> classify_reply(std::string_view text);
std::map<std::string, std::string> ticked_boxes(std::string_view body);
std::map<std::string, std::string> box_changes(std::string_view body, const std::vector<store::PrFinding>& findings);
std::vector<FindingReply> collect_replies(const std::vector<store::PrFinding>& findings,
                                          const std::vector<github::ReviewComment>& line_comments,
                                          const std::vector<github::IssueComment>& conversation, std::uint64_t seen,
                                          std::string_view own_login);

}  // namespace review
