#pragma once

// Making a "not a problem" judgement a rule of the repository: the rule is
// added to `.quillmarch/review.md` on a new branch through GitHub and a pull
// request opens for the maintainers, without a local checkout.

#include <string>
#include <string_view>

#include "base/error.h"
#include "store/handle.h"

namespace review {

inline constexpr std::string_view rules_path = ".quillmarch/review.md";
inline constexpr std::string_view rule_branch_prefix = "quillmarch/review-rule-";

// The rules file with the rule appended under "## Not problems here".
std::string with_rule(std::string_view current, std::string_view rule);

// The new pull request's web address. The branch is named by the second of
// the store's clock, so a second proposal in the same second fails when its
// branch is made.
[[nodiscard]] base::Result<std::string> propose_repo_rule(const store::StoreHandle& store, std::string_view host,
                                                          std::string_view owner, std::string_view name,
                                                          std::string_view rule);

}  // namespace review
