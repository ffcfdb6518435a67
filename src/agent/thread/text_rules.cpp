#include "agent/thread/text_rules.h"

#include "agent/connection/unicode_text.h"
#include "base/text.h"
#include "base/utf8.h"

namespace agent {

bool gives_full_access(const OptionChoice& choice) {
    std::string joined = choice.value;
    joined += ' ';
    joined += choice.name;
    const std::string lower = text::to_lower(joined);
    for (std::string_view word : {"bypass", "full-access", "full_access", "full access", "yolo", "danger"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

std::vector<OptionChoice> safe_choices(const std::vector<OptionChoice>& choices) {
    std::vector<OptionChoice> safe;
    for (const OptionChoice& choice : choices)
        if (!gives_full_access(choice)) safe.push_back(choice);
    return safe;
}

namespace {

bool is_comment_line(std::string_view line) {
    return base::utf8_char_count(line) >= 4 && line.starts_with("<!--") && line.ends_with("-->");
}

}  // namespace

std::string summary_line(std::string_view body) {
    std::string_view chosen;
    bool found = false;
    std::size_t at = 0;
    while (at < body.size() && !found) {
        std::size_t feed = body.find('\n', at);
        std::string_view line = body.substr(at, feed == std::string_view::npos ? std::string_view::npos : feed - at);
        at = feed == std::string_view::npos ? body.size() : feed + 1;
        if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        line = base::trim_unicode_space(line);
        if (line.empty() || is_comment_line(line)) continue;
        chosen = line;
        found = true;
    }
    if (!found) return {};
    while (!chosen.empty() && std::string_view(" #*->").find(chosen.front()) != std::string_view::npos)
        chosen.remove_prefix(1);
    std::string cleaned = text::replace_all(text::replace_all(chosen, "**", ""), "`", "");
    if (base::utf8_char_count(cleaned) <= 140) return cleaned;
    std::string cut(base::first_chars(cleaned, 140));
    cut += "\u2026";
    return cut;
}

}  // namespace agent
