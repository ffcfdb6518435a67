/*
 * Peels an agent's answer in layers: white space, one code fence, double quotation marks, then the
 * white space they enclosed.
 */
#include "repo/agent_text.h"

#include "base/text.h"

namespace repo {

namespace {

std::string_view trim_end(std::string_view text) {
    std::string_view trimmed = base::trim_unicode_space(text);
    // Trimming both ends of a rest that starts with text keeps its start.
    if (trimmed.empty()) return trimmed;
    // The trimmed view points into text, so the distance between the two starts is the leading
    // space to keep.
    return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

}  // namespace

std::string tidy_agent_text(std::string_view text) {
    std::string_view tidy = base::trim_unicode_space(text);
    constexpr std::string_view fence = "```";
    if (tidy.size() >= fence.size() && tidy.starts_with(fence)) {
        std::string_view rest = tidy.substr(fence.size());
        if (std::size_t line_end = rest.find('\n'); line_end != std::string_view::npos)
            rest = rest.substr(line_end + 1);
        rest = trim_end(rest);
        // An opening fence that is never closed stays in the answer. "```sh\nls\n```" loses its
        // first line and the last fence and gives "ls".
        if (rest.size() >= fence.size() && rest.ends_with(fence)) tidy = rest.substr(0, rest.size() - fence.size());
    }
    tidy = base::trim_unicode_space(tidy);
    while (tidy.starts_with('"')) tidy.remove_prefix(1);
    while (tidy.ends_with('"')) tidy.remove_suffix(1);
    return std::string(base::trim_unicode_space(tidy));
}

}  // namespace repo
