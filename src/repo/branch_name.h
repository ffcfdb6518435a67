#pragma once

// The one rule book for branch names that the user types: the text becomes
// the name git would be given, or nothing yet, or the first of git's rules
// the name breaks, in a sentence a form can show. Existing branches are the
// callers' business.

#include <string>
#include <string_view>
#include <variant>

namespace repo {

struct BranchNameCheck {
    enum class Kind { Empty, Invalid, Valid };
    Kind kind = Kind::Empty;
    // The refusal's message, or the valid name.
    std::string text;

    bool valid() const { return kind == Kind::Valid; }
    friend bool operator==(const BranchNameCheck&, const BranchNameCheck&) = default;
};

// The words of `text` (split at Unicode white space) joined by "-", tested
// against git's rules for branch names.
BranchNameCheck branch_name_from_text(std::string_view text);

}  // namespace repo
