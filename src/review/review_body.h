#pragma once

// The summary comment of a posted review: verdict and counts, the summary,
// each open finding with its place, details, fix and three check boxes, the
// findings dealt with, a footer and the hidden data block.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/reviews.h"

namespace review {

// "request_changes" when an open finding is critical or major, "comment"
// when one is minor, else "approve".
std::string review_event(const std::vector<store::PrFinding>& findings);
// The same from the severities of the open findings alone.
std::string verdict_of_open(const std::vector<std::string>& open_severities);

struct BodyContext {
    store::PrReview review;
    std::uint64_t number = 0;
    // "https://{host}/{owner}/{repo}".
    std::string address = {};
    // The agents that found the findings, joined by ", "; may be empty.
    std::string agents = {};
    std::string login = {};
};

std::string review_body(const BodyContext& context, const std::vector<store::PrFinding>& findings,
                        std::string_view event);
// The body of exactly these findings with their own event word.
inline std::string review_body(const BodyContext& context, const std::vector<store::PrFinding>& findings) {
    return review_body(context, findings, review_event(findings));
}

}  // namespace review
