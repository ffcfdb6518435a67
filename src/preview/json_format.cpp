/*
 * Checks JSON and lays it out again in one pass over its characters. reformat_json does not call
 * json_is_valid: the caller has to know that the text is valid, since brackets are counted and not
 * matched. Strings are copied whole, blanks outside them are dropped, and new ones are added only
 * when pretty is set.
 */
#include "preview/json_format.h"

#include "base/json.h"

namespace preview {

base::Result<void> json_is_valid(std::string_view text) {
    if (auto parsed = base::parse_json(text); !parsed) return std::unexpected(parsed.error());
    return {};
}

std::string reformat_json(std::string_view text, bool pretty, int indent) {
    std::string out;
    out.reserve(text.size());
    int depth = 0;
    auto new_line = [&] {
        out.push_back('\n');
        out.append(static_cast<std::size_t>(depth * indent), ' ');
    };
    auto next_significant = [&](std::size_t from) {
        while (from < text.size() &&
               (text[from] == ' ' || text[from] == '\t' || text[from] == '\n' || text[from] == '\r'))
            ++from;
        return from;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case ' ':
            case '\t':
            case '\n':
            case '\r':
                break;
            // A backslash skips the character after it as well, so the inner quote in "a\"b" does
            // not end the string.
            case '"': {
                // A string as written, escapes and all.
                const std::size_t start = i++;
                while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
                out.append(text.substr(start, std::min(i, text.size() - 1) - start + 1));
                break;
            }
            case '{':
            case '[': {
                out.push_back(c);
                const std::size_t next = next_significant(i + 1);
                // An empty pair is written at once, with depth unchanged and i moved to the
                // closing bracket, so the closing case never sees it.
                if (next < text.size() && (text[next] == '}' || text[next] == ']')) {
                    out.push_back(text[next]);
                    i = next;
                    break;
                }
                ++depth;
                if (pretty) new_line();
                break;
            }
            case '}':
            case ']':
                // Lowered before the line break, so that the bracket lines up with the line that
                // opened it.
                --depth;
                if (pretty) new_line();
                out.push_back(c);
                break;
            case ',':
                out.push_back(c);
                if (pretty) new_line();
                break;
            case ':':
                out.push_back(c);
                if (pretty) out.push_back(' ');
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

}  // namespace preview
