/*
 * Turns what is typed into the MCP server form into words and pairs, and a server's command back
 * into one line of text. The splitter is a small state machine over decoded UTF-8 characters, the
 * environment reader works line by line, and the display joins parts without escaping, so its
 * result is not meant to be split again. The functions share no state and can be called in any
 * order.
 */
#include "agent/setup_views/mcp_server_form.h"

#include "base/text.h"
#include "base/utf8.h"

namespace agent {

std::vector<std::string> split_command_line(std::string_view text) {
    enum class Quote { None, Single, Double };
    std::vector<std::string> words;
    std::string word;
    // Tells a word that has begun from no word at all, which an empty `word` cannot do: `a "" b`
    // gives three words, the middle one empty, while a run of spaces adds none.
    bool open = false;
    Quote quote = Quote::None;
    auto is_space_at = [&](std::size_t at) {
        return at < text.size() && base::is_unicode_space(base::decode_utf8(text, at).code_point);
    };
    for (std::size_t at = 0; at < text.size();) {
        const auto c = base::decode_utf8(text, at);
        const std::string_view bytes = text.substr(at, c.length);
        // From here `at` stands on the character after the current one, so `next` and is_space_at
        // look one ahead, and a branch that consumes that character must advance `at` again.
        at += c.length;
        const bool next_exists = at < text.size();
        const char next = next_exists ? text[at] : '\0';
        switch (quote) {
            case Quote::Single:
                if (bytes == "'")
                    quote = Quote::None;
                else
                    word += bytes;
                break;
            case Quote::Double:
                if (bytes == "\"") {
                    quote = Quote::None;
                } else if (bytes == "\\" && next_exists && (next == '"' || next == '\\')) {
                    word += next;
                    ++at;
                } else {
                    word += bytes;
                }
                break;
            case Quote::None:
                if (base::is_unicode_space(c.code_point)) {
                    if (open) words.push_back(std::move(word));
                    word.clear();
                    open = false;
                } else if (bytes == "'" || bytes == "\"") {
                    quote = bytes == "'" ? Quote::Single : Quote::Double;
                    open = true;
                } else if (bytes == "\\" && next_exists && (next == '"' || next == '\\' || next == '\'')) {
                    word += next;
                    ++at;
                    open = true;
                } else if (bytes == "\\" && is_space_at(at)) {
                    const auto space = base::decode_utf8(text, at);
                    word += text.substr(at, space.length);
                    at += space.length;
                    open = true;
                } else {
                    word += bytes;
                    open = true;
                }
                break;
        }
    }
    // The end of the text closes the last word, even inside a quote that was never closed: `a "b
    // c` gives `a` and `b c`.
    if (open) words.push_back(std::move(word));
    return words;
}

std::vector<std::pair<std::string, std::string>> parse_env_lines(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::string_view line : base::split_lines(text)) {
        line = base::trim_unicode_space(line);
        if (line.empty() || line.front() == '#') continue;
        // Only the first "=" separates, so `A=b=c` gives the name `A` and the value `b=c`.
        // Repeated names stay as separate pairs in line order.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            pairs.emplace_back(std::string(line), std::string());
            continue;
        }
        pairs.emplace_back(std::string(base::trim_unicode_space(line.substr(0, equals))),
                           std::string(base::trim_unicode_space(line.substr(equals + 1))));
    }
    return pairs;
}

std::string command_display(const McpServerConfig& server) {
    std::string out;
    auto add = [&](const std::string& part) {
        if (!out.empty()) out += ' ';
        if (part.find(' ') != std::string::npos) {
            out += '"';
            out += part;
            out += '"';
        } else {
            out += part;
        }
    };
    add(server.command);
    for (const auto& arg : server.args) add(arg);
    return out;
}

}  // namespace agent
