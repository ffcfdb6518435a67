#include "ui/markdown/checked_view.h"

#include "ui/markdown/guard.h"
#include "ui/markdown/nesting.h"

namespace ui {

kit::markdown::Check depth_check() { return {.nesting = nesting_limits}; }

CheckedMarkdown checked_markdown(std::string_view text) {
    // A text past the parser's size limit, or already a fallback, is told
    // at once for what it is.
    if (text.size() <= whole_check_bytes || text.size() > kit::markdown::Limits{}.max_bytes ||
        is_markdown_fallback(text))
        return {.text = std::string(safe_markdown(text).text()), .check = {}};
    kit::markdown::Check check = depth_check();
    check.fallback = [](std::string_view source, bool refused) {
        return markdown_fallback(refused ? depth_notice : parse_notice, source);
    };
    return {.text = std::string(text), .check = std::move(check)};
}

std::string checked_fallback(const kit::markdown::MarkdownView& view, std::string_view source) {
    // A view refuses what nests too deeply before parsing it; an error is a
    // parse that failed.
    return markdown_fallback(view.stream().error() ? parse_notice : depth_notice, source);
}

}  // namespace ui
