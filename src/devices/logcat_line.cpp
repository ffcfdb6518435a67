#include "devices/logcat_line.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <array>
#include <charconv>

namespace devices::logcat {
namespace {

constexpr std::array<std::string_view, 6> level_names = {"Verbose", "Debug", "Info", "Warning", "Error", "Fatal"};

// Decodes one code point at `at`; the input is already valid UTF-8, but a
// stray byte still counts as one character so nothing loops.
UChar32 code_point_at(std::string_view text, std::size_t& at) {
    UChar32 c = 0;
    auto i = static_cast<int32_t>(at);
    U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
    at = static_cast<std::size_t>(i);
    return c < 0 ? 0xFFFD : c;
}

bool is_space_at(std::string_view text, std::size_t at, std::size_t& next) {
    // Most of a log is ASCII; only the rest needs ICU's White_Space.
    if (auto byte = static_cast<unsigned char>(text[at]); byte < 0x80) {
        next = at + 1;
        return byte == ' ' || (byte >= '\t' && byte <= '\r');
    }
    next = at;
    UChar32 c = code_point_at(text, next);
    return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0;
}

std::string_view trim(std::string_view text) {
    std::size_t start = 0;
    std::size_t next = 0;
    while (start < text.size() && is_space_at(text, start, next)) start = next;
    std::size_t end = text.size();
    while (end > start) {
        std::size_t back = end - 1;
        while (back > start && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80) --back;
        if (!is_space_at(text, back, next)) break;
        end = back;
    }
    return text.substr(start, end - start);
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string clean(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    std::size_t at = 0;
    while (at < raw.size()) {
        if (auto byte = static_cast<unsigned char>(raw[at]); byte >= 0x20 && byte < 0x7F) {
            out.push_back(raw[at++]);
            continue;
        }
        std::size_t start = at;
        UChar32 c = code_point_at(raw, at);
        if (c == '\t') {
            out.push_back(' ');
        } else if (c == 0x1B) {
            if (at < raw.size() && raw[at] == '[') {
                ++at;
                while (at < raw.size() && !is_ascii_letter(raw[at]) && raw[at] != '~') ++at;
                if (at < raw.size()) ++at;
            } else if (at < raw.size()) {
                code_point_at(raw, at);
            }
        } else if (c == 0xFEFF || c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            // dropped
        } else if (c == 0xFFFD && raw.substr(start, 3) != "\xEF\xBF\xBD") {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(raw.substr(start, at - start));
        }
    }
    return out;
}

std::optional<LogLevel> level_of_letter(std::string_view word) {
    if (word.size() != 1) return std::nullopt;
    switch (word[0]) {
        case 'V':
            return LogLevel::Verbose;
        case 'D':
            return LogLevel::Debug;
        case 'I':
            return LogLevel::Info;
        case 'W':
            return LogLevel::Warn;
        case 'E':
            return LogLevel::Error;
        case 'F':
        case 'A':
            return LogLevel::Fatal;
        default:
            return std::nullopt;
    }
}

LogLine unparsed(std::string cleaned) {
    LogLine line;
    line.message_lower = lower(cleaned);
    line.message = cleaned;
    line.text = std::move(cleaned);
    return line;
}

// "Start proc 4321:name/..." and "Killing 4321:name (...)".
std::optional<std::pair<std::uint32_t, std::string>> pid_colon_name(std::string_view rest) {
    auto colon = rest.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto pid = parse_id(rest.substr(0, colon));
    if (!pid) return std::nullopt;
    std::string_view name = rest.substr(colon + 1);
    name = name.substr(0, std::min(name.find(' '), name.find('/')));
    return std::make_pair(*pid, std::string(name));
}

}  // namespace

std::string_view level_name(LogLevel level) { return level_names.at(static_cast<std::size_t>(level)); }

std::optional<LogLevel> parse_level_name(std::string_view value) {
    if (value.empty()) return std::nullopt;
    std::string folded(value);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (std::size_t i = 0; i < level_names.size(); ++i) {
        std::string name = lower(level_names[i]);
        if (name.starts_with(folded)) return static_cast<LogLevel>(i);
    }
    if (folded == "assert") return LogLevel::Fatal;
    return std::nullopt;
}

std::string lower(std::string_view text) {
    bool ascii = true;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = 0;
    u_strFromUTF8WithSub(nullptr, 0, &units, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    std::u16string wide(static_cast<std::size_t>(units), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(wide.data(), units, nullptr, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                         &status);
    if (U_FAILURE(status)) return std::string(text);
    std::u16string folded(wide.size() + 8, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        int32_t got = u_strToLower(folded.data(), static_cast<int32_t>(folded.size()), wide.data(), units, "", &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            folded.assign(static_cast<std::size_t>(got), u'\0');
            continue;
        }
        if (U_FAILURE(status)) return std::string(text);
        folded.resize(static_cast<std::size_t>(got));
        break;
    }
    std::string out(folded.size() * 3, '\0');
    int32_t bytes = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &bytes, folded.data(),
                static_cast<int32_t>(folded.size()), &status);
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(bytes));
    return out;
}

bool is_separator(std::string_view raw) { return raw.starts_with("---------"); }

std::optional<std::string_view> next_word(std::string_view& text) {
    std::size_t at = 0;
    std::size_t next = 0;
    while (at < text.size() && is_space_at(text, at, next)) at = next;
    text.remove_prefix(at);
    at = 0;
    while (at < text.size()) {
        if (is_space_at(text, at, next)) {
            std::string_view word = text.substr(0, at);
            text.remove_prefix(at);
            return word;
        }
        at = next;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> parse_id(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

LogLine parse_line(std::string_view raw) {
    std::string cleaned = clean(raw);
    std::string_view rest = cleaned;
    std::array<std::string_view, 5> words;
    for (auto& word : words) {
        auto taken = next_word(rest);
        if (!taken) return unparsed(std::move(cleaned));
        word = *taken;
    }
    auto level = level_of_letter(words[4]);
    auto pid = parse_id(words[2]);
    auto tid = parse_id(words[3]);
    if (!level || !pid || !tid) return unparsed(std::move(cleaned));
    if (rest.starts_with(' ')) rest.remove_prefix(1);
    std::string_view tag;
    std::string_view message;
    if (auto split = rest.find(": "); split != std::string_view::npos) {
        tag = rest.substr(0, split);
        message = rest.substr(split + 2);
    } else {
        tag = rest;
        while (tag.ends_with(':')) tag.remove_suffix(1);
    }
    tag = trim(tag);
    LogLine line;
    line.time = std::string(words[1]);
    line.tag = std::string(tag);
    line.message = std::string(message);
    line.tag_lower = lower(tag);
    line.message_lower = lower(message);
    line.pid = *pid;
    line.tid = *tid;
    line.level = *level;
    line.text = std::move(cleaned);
    return line;
}

std::optional<std::pair<std::uint32_t, std::string>> process_from_message(std::string_view message) {
    if (message.starts_with("Start proc ")) return pid_colon_name(message.substr(11));
    if (message.starts_with("Killing ")) return pid_colon_name(message.substr(8));
    if (message.starts_with("Process: ")) {
        std::string_view rest = message.substr(9);
        auto split = rest.find(", PID: ");
        if (split == std::string_view::npos) return std::nullopt;
        auto pid = parse_id(trim(rest.substr(split + 7)));
        if (!pid) return std::nullopt;
        return std::make_pair(*pid, std::string(trim(rest.substr(0, split))));
    }
    if (message.starts_with("Process ")) {
        std::string_view rest = message.substr(8);
        auto open = rest.find(" (pid ");
        if (open == std::string_view::npos) return std::nullopt;
        std::string_view after = rest.substr(open + 6);
        auto close = after.find(')');
        if (close == std::string_view::npos) return std::nullopt;
        auto pid = parse_id(after.substr(0, close));
        if (!pid) return std::nullopt;
        std::string_view tail = after.substr(close + 1);
        std::size_t at = 0;
        std::size_t next = 0;
        while (at < tail.size() && is_space_at(tail, at, next)) at = next;
        if (!tail.substr(at).starts_with("has died")) return std::nullopt;
        return std::make_pair(*pid, std::string(rest.substr(0, open)));
    }
    return std::nullopt;
}

}  // namespace devices::logcat
