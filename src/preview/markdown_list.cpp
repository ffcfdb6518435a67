#include "preview/markdown_list.h"

#include <cstdint>

namespace preview {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The longest run of digits an ordered marker may have; more is a number
// written in the text, not a list.
constexpr std::size_t k_longest_number = 9;

}  // namespace

ListContinuation markdown_list_continuation(std::string_view line) {
    using namespace list_continuation;
    std::size_t at = 0;
    while (at < line.size() && is_blank(line[at])) ++at;
    const std::string_view indentation = line.substr(0, at);

    std::string marker;
    if (at < line.size() && (line[at] == '-' || line[at] == '*' || line[at] == '+')) {
        marker = line.substr(at, 1);
        ++at;
    } else {
        const std::size_t digits = at;
        std::uint64_t number = 0;
        while (at < line.size() && line[at] >= '0' && line[at] <= '9' && at - digits < k_longest_number)
            number = number * 10 + static_cast<std::uint64_t>(line[at++] - '0');
        if (at == digits || at >= line.size() || (line[at] != '.' && line[at] != ')')) return NotAList{};
        marker = std::to_string(number + 1) + line[at];
        ++at;
    }
    // A marker stands apart from the item's text; "-x" or "1.5" is text.
    if (at >= line.size() || !is_blank(line[at])) return NotAList{};
    while (at < line.size() && is_blank(line[at])) ++at;

    std::string_view rest = line.substr(at);
    bool task = false;
    if (rest.size() >= 3 && rest[0] == '[' && (rest[1] == ' ' || rest[1] == 'x' || rest[1] == 'X') && rest[2] == ']' &&
        (rest.size() == 3 || is_blank(rest[3]))) {
        task = true;
        rest.remove_prefix(3);
    }
    while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
    if (rest.empty()) return EmptyItem{};
    return NextItem{std::string(indentation) + marker + (task ? " [ ] " : " ")};
}

}  // namespace preview
