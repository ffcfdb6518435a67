#include "preview/markdown_list.h"

#include <fmt/format.h>

namespace preview {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The longest run of digits an ordered marker may have; more is a number
// written in the text, not a list.
constexpr std::size_t longest_number = 9;

bool trimmed_empty(std::string_view text) {
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
    return true;
}

}  // namespace

std::optional<ListItem> parse_list_item(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && is_blank(text[at])) ++at;
    if (at == text.size()) return std::nullopt;
    const std::string_view indent = text.substr(0, at);
    // The marker stands apart from the item's text: "-x" or "1.5" is text.
    auto separated = [&](std::size_t after) {
        return after == text.size() || is_blank(text[after]) || text[after] == '\n';
    };
    auto content_after = [&](std::size_t after) {
        if (after < text.size() && text[after] == ' ') ++after;
        return text.substr(std::min(after, text.size()));
    };

    const char first = text[at];
    if (first == '-' || first == '*' || first == '+') {
        if (!separated(at + 1)) return std::nullopt;
        const std::string_view rest = content_after(at + 1);
        for (const char box : {' ', 'x', 'X'}) {
            const char open[] = {'[', box, ']'};
            const std::string_view marker(open, 3);
            if (rest == marker || (rest.size() >= 4 && rest.starts_with(marker) && rest[3] == ' '))
                return ListItem{indent, list_marker::Task{first, box != ' '},
                                rest.substr(std::min<std::size_t>(4, rest.size()))};
        }
        return ListItem{indent, list_marker::Bullet{first}, rest};
    }

    std::size_t end = at;
    std::uint32_t number = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        if (end - at == longest_number) return std::nullopt;
        number = number * 10 + std::uint32_t(text[end] - '0');
        ++end;
    }
    if (end == at || end == text.size() || (text[end] != '.' && text[end] != ')')) return std::nullopt;
    if (!separated(end + 1)) return std::nullopt;
    return ListItem{indent, list_marker::Ordered{number, text[end]}, content_after(end + 1)};
}

ListContinuation continue_list(std::string_view line) {
    using namespace list_continuation;
    const auto item = parse_list_item(line);
    if (!item) return NotAList{};
    if (trimmed_empty(item->content)) return EndList{};
    if (const auto* bullet = std::get_if<list_marker::Bullet>(&item->marker))
        return NextItem{fmt::format("{}{} ", item->indent, bullet->marker)};
    if (const auto* ordered = std::get_if<list_marker::Ordered>(&item->marker))
        return NextItem{fmt::format("{}{}{} ", item->indent, std::uint64_t(ordered->number) + 1, ordered->delimiter)};
    const auto& task = std::get<list_marker::Task>(item->marker);
    return NextItem{fmt::format("{}{} [ ] ", item->indent, task.marker)};
}

}  // namespace preview
