#include "preview/markdown_blocks.h"

#include <algorithm>

#include <unicode/unistr.h>

namespace preview {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_start(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view trim_end(std::string_view s) {
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::optional<ClassifiedBlock> code_block(std::string_view source) {
    const std::string_view start = trim_start(source);
    if (start.size() < 3 || !(start.starts_with("```") || start.starts_with("~~~"))) return std::nullopt;
    if (trim_end(source).size() < 4) return std::nullopt;
    const std::size_t line_end = source.find('\n');
    const std::string_view opening = trim_start(source.substr(0, line_end));
    const char mark = opening.front();
    const std::size_t run = std::min(opening.find_first_not_of(mark), opening.size());
    block_kind::Code code{std::string(opening.substr(0, run)), std::string(trim(opening.substr(run)))};
    std::string_view body = line_end == std::string_view::npos ? std::string_view() : source.substr(line_end + 1);
    if (body.ends_with(code.fence)) {
        body.remove_suffix(code.fence.size());
    } else if (const std::string_view trimmed = trim_end(body); trimmed.ends_with(code.fence)) {
        body = trimmed.substr(0, trimmed.size() - code.fence.size());
    }
    if (body.ends_with('\n')) body.remove_suffix(1);
    return ClassifiedBlock{std::move(code), std::string(body)};
}

std::optional<ClassifiedBlock> heading(std::string_view source) {
    const std::string_view start = trim_start(source);
    const std::size_t run = std::min(start.find_first_not_of('#'), start.size());
    if (run == 0 || run > 6 || source.find('\n') != std::string_view::npos) return std::nullopt;
    if (run == start.size() || (start[run] != ' ' && start[run] != '\t')) return std::nullopt;
    std::string_view words = trim(start.substr(run));
    if (words.find_first_not_of('#') == std::string_view::npos)
        return ClassifiedBlock{block_kind::Heading{int(run)}, {}};
    const std::size_t closing = words.find_last_not_of('#');
    if (closing + 1 < words.size() && (words[closing] == ' ' || words[closing] == '\t'))
        words = trim(words.substr(0, closing + 1));
    return ClassifiedBlock{block_kind::Heading{int(run)}, std::string(words)};
}

std::string quote_inner(std::string_view source) {
    std::string inner;
    std::size_t at = 0;
    bool first = true;
    while (at < source.size()) {
        const std::size_t end = std::min(source.find('\n', at), source.size());
        std::string_view line = trim_start(source.substr(at, end - at));
        if (line.starts_with('>')) line.remove_prefix(1);
        if (line.starts_with(' ')) line.remove_prefix(1);
        if (!first) inner.push_back('\n');
        inner.append(line);
        first = false;
        at = end + 1;
    }
    return inner;
}

bool is_raw(std::string_view source) {
    const std::string_view start = trim_start(source);
    if (start.starts_with('<') || start.starts_with('|') || source.starts_with("---\n")) return true;
    const std::size_t line_feed = source.find('\n');
    if (line_feed == std::string_view::npos) return false;
    std::string_view second = source.substr(line_feed + 1);
    if (second.empty() || second.find('\n') != std::string_view::npos) return false;
    second = trim(second);
    return !second.empty() && second.find_first_not_of("-=") == std::string_view::npos;
}

}  // namespace

ClassifiedBlock classify_block(std::string_view source) {
    if (auto code = code_block(source)) return std::move(*code);
    if (auto head = heading(source)) return std::move(*head);
    const std::string_view trimmed = trim(source);
    for (const std::string_view rule : {"---", "***", "___", "- - -", "* * *"})
        if (trimmed == rule) return {block_kind::Rule{}, {}};
    if (trim_start(source).starts_with('>')) return {block_kind::Quote{}, quote_inner(source)};
    if (const auto item = parse_list_item(source)) {
        BlockKind kind = std::visit([](const auto& marker) { return BlockKind(marker); }, item->marker);
        return {std::move(kind), std::string(item->content)};
    }
    if (is_raw(source)) return {block_kind::Raw{}, std::string(source)};
    return {block_kind::Paragraph{}, std::string(source)};
}

MarkdownBlocks single_block(std::string_view text) {
    return {{}, {MarkdownBlock{block_kind::Raw{}, std::string(text), std::string(text), {}}}};
}

std::vector<ReferenceDefinition> reference_definitions(std::string_view text) {
    std::vector<ReferenceDefinition> found;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::string_view start = trim_start(line);
        if (!start.starts_with('[')) continue;
        const std::size_t close = start.find("]:", 1);
        if (close == std::string_view::npos || close == 1) continue;
        if (trim(start.substr(close + 2)).empty()) continue;
        found.push_back({"[" + lower_case(start.substr(1, close - 1)) + "]", std::string(line)});
    }
    return found;
}

std::string lower_case(std::string_view text) {
    // Most labels and blocks are ASCII; ICU is only asked for the rest.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return out;
    }
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), std::int32_t(text.size()))).toLower().toUTF8String(out);
    return out;
}

}  // namespace preview
