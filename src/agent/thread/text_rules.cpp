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

// Its opening alone is four characters long.
bool is_comment_line(std::string_view line) { return line.starts_with("<!--") && line.ends_with("-->"); }

// More bytes than 140 characters of at most four bytes each can take, so
// that a line cleaned this far is known to be longer than the summary.
constexpr std::size_t enough_bytes = 141 * 4 + 4;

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
    // "**" and backticks leave the line; only as much of it is read as the
    // summary can show, since a reply's first line may be megabytes long.
    std::string cleaned;
    for (std::size_t i = 0; i < chosen.size() && cleaned.size() < enough_bytes;) {
        if (chosen.compare(i, 2, "**") == 0) {
            i += 2;
        } else if (chosen[i] == '`') {
            ++i;
        } else {
            cleaned += chosen[i++];
        }
    }
    if (base::utf8_char_count(cleaned) <= 140) return cleaned;
    std::string cut(base::first_chars(cleaned, 140));
    cut += "\u2026";
    return cut;
}

}  // namespace agent
