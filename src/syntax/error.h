#pragma once

#include <string_view>

namespace syntax {

enum class SyntaxErrorKind {
    // The grammar's text is no JSON, or its members have the wrong shapes.
    BadGrammar = 1,
    // No grammar is known under the scope name asked for.
    UnknownGrammar,
};
constexpr std::string_view error_domain(SyntaxErrorKind) { return "syntax"; }

}  // namespace syntax
