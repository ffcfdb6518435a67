/*
 * Finds the size by plain text search: the start tag first, then attributes within it by name,
 * then their values as numbers. Each helper gives an empty result for what it cannot read. An
 * unusable width or height therefore leads on to the `viewBox`, and an unusable `viewBox` to no
 * size.
 */
#include "preview/drawing.h"

#include <charconv>
#include <vector>

namespace preview {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The value of an attribute of a start tag's text, quoted either way.
std::optional<std::string_view> attribute(std::string_view tag, std::string_view name) {
    std::size_t from = 0;
    while (true) {
        const std::size_t at = tag.find(name, from);
        if (at == std::string_view::npos) return std::nullopt;
        from = at + name.size();
        // White space must come before the name, so the tail of `stroke-width` is passed over when
        // looking for `width`.
        if (at == 0 || !is_space(tag[at - 1])) continue;
        std::size_t i = from;
        while (i < tag.size() && is_space(tag[i])) ++i;
        if (i >= tag.size() || tag[i] != '=') continue;
        ++i;
        while (i < tag.size() && is_space(tag[i])) ++i;
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
        // The value ends at the same kind of quote that opened it; the other kind may stand
        // inside.
        const std::size_t end = tag.find(tag[i], i + 1);
        if (end == std::string_view::npos) return std::nullopt;
        return tag.substr(i + 1, end - i - 1);
    }
}

std::optional<double> number(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end == text.data()) return std::nullopt;
    // The whole text has to be used up: `100%` stops at the percent sign and gives nothing.
    return std::string_view(end, std::size_t(text.data() + text.size() - end)).empty() ? std::optional(value)
                                                                                       : std::nullopt;
}

std::optional<double> length(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    std::string_view v = *value;
    while (!v.empty() && is_space(v.front())) v.remove_prefix(1);
    while (!v.empty() && is_space(v.back())) v.remove_suffix(1);
    // Dropped after the blanks around the value, so ` 24px ` reads as 24.
    if (v.ends_with("px")) v.remove_suffix(2);
    const auto n = number(v);
    return n && *n > 0 ? n : std::nullopt;
}

std::vector<double> numbers(std::string_view text) {
    std::vector<double> out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (is_space(text[i]) || text[i] == ',') {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && !is_space(text[end]) && text[end] != ',') ++end;
        const auto n = number(text.substr(i, end - i));
        // One unreadable piece empties the whole list, which then fails the caller's check for
        // four numbers.
        if (!n) return {};
        out.push_back(*n);
        i = end;
    }
    return out;
}

}  // namespace

std::optional<DrawingSize> svg_size(std::string_view text) {
    std::size_t at = 0;
    while (true) {
        at = text.find("<svg", at);
        if (at == std::string_view::npos) return std::nullopt;
        const std::size_t after = at + 4;
        // The name must end here, or a longer one such as `<svgfoo` would match.
        if (after < text.size() && (is_space(text[after]) || text[after] == '>' || text[after] == '/')) break;
        at = after;
    }
    const std::size_t close = text.find('>', at);
    if (close == std::string_view::npos) return std::nullopt;
    // The leading space lets the first attribute be found like the others.
    const std::string tag = " " + std::string(text.substr(at + 4, close - at - 4));
    const auto width = length(attribute(tag, "width"));
    const auto height = length(attribute(tag, "height"));
    // Both are needed; a width alone is not paired with a height from the `viewBox`.
    if (width && height) return DrawingSize{*width, *height};
    if (const auto box = attribute(tag, "viewBox")) {
        const std::vector<double> parts = numbers(*box);
        // `0 0 24 12` gives 24 by 12.
        if (parts.size() == 4 && parts[2] > 0 && parts[3] > 0) return DrawingSize{parts[2], parts[3]};
    }
    return std::nullopt;
}

}  // namespace preview
