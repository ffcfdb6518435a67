/*
 * Hands the text to quoted_text under debug_quote_rules and returns its answer.
 */
#include "base/debug_text.h"

#include "base/quoted_text.h"

namespace base {

std::string debug_quoted(std::string_view text) { return quoted_text(text, debug_quote_rules); }

}  // namespace base
