/*
 * Compiles PCRE2 patterns, walks a text for their matches, and either lists these or writes the
 * text anew with each one replaced. compile_regex builds the shared Code, pairing the engine's
 * pattern with one label per group. Both find_regex_matches and replace_regex_matches hand a
 * callback to walk_matches, which owns the search position and passes raw byte offsets that piece
 * turns into text. A failed compile or search comes back as an error, and what was gathered until
 * then is dropped. run_regex chains compiling and finding for a request and prints the matches as
 * JSON or as a numbered list.
 */
#include "utils/regex.h"

// Must stand before the include: it maps the unsuffixed pcre2_ names to the 8-bit library, which
// is why offsets count bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <fmt/format.h>

#include "base/json.h"
#include "base/text.h"
#include "base/utf8.h"
#include "utils/catalogue.h"

namespace utils {

// The engine's steps one search may take before it gives up.
constexpr std::uint32_t match_limit = 1'000'000;

// Defined here and only declared in the header, so users of the header need not include pcre2.h.
struct CompiledRegex::Code {
    struct Free {
        void operator()(pcre2_code* code) const { pcre2_code_free(code); }
    };
    std::unique_ptr<pcre2_code, Free> pattern;
    // The index is the group's number, with group 0, the whole match, first.
    std::vector<std::string> labels;
};

// The pointer must not be null, since code() and labels() follow it unchecked.
CompiledRegex::CompiledRegex(std::shared_ptr<const Code> code) : m_code(std::move(code)) {}

const std::vector<std::string>& CompiledRegex::labels() const { return m_code->labels; }

namespace {

// The engine returns the message's length, or a negative number for a code it doesn't know; then
// the bare number is shown.
std::string engine_message(int code) {
    std::array<PCRE2_UCHAR, 256> buffer{};
    const int length = pcre2_get_error_message(code, buffer.data(), buffer.size());
    if (length < 0) return fmt::format("error {}", code);
    return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(length));
}

// Every group first gets its number as label, then the named ones are overwritten:
// "(?<year>\d+)-(\d+)" gives "0", "year", "2".
std::vector<std::string> group_labels(const pcre2_code* code) {
    std::uint32_t count = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &count);
    std::vector<std::string> labels;
    labels.reserve(count + 1);
    // The capture count leaves out group 0, hence "<=" and the extra place reserved.
    for (std::uint32_t i = 0; i <= count; ++i) labels.push_back(std::to_string(i));
    std::uint32_t names = 0;
    std::uint32_t entry_size = 0;
    PCRE2_SPTR table = nullptr;
    pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &names);
    pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
    pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table);
    for (std::uint32_t i = 0; i < names; ++i) {
        const PCRE2_SPTR entry = table + static_cast<std::size_t>(i) * entry_size;
        // An entry starts with the group's number in two bytes, high byte first, and the name
        // follows, ended by a zero: bytes 0 and 3 mean group 3.
        const std::size_t number = (static_cast<std::size_t>(entry[0]) << 8) | entry[1];
        if (number < labels.size()) labels[number] = reinterpret_cast<const char*>(entry + 2);
    }
    return labels;
}

// The working memory of one walk. One deleter serves both pointers, picking the free function by
// the argument's type.
struct MatchData {
    struct Free {
        void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
        void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
    };
    std::unique_ptr<pcre2_match_data, Free> data;
    std::unique_ptr<pcre2_match_context, Free> context;
};

// Calls `take` with each successive match's offsets (pairs for group 0 to
// n, PCRE2_UNSET for a group that took no part) until it answers false.
// An empty match is followed by a try for a non-empty one at the same
// place, then by a step of one character.
template <class Take>
base::Result<void> walk_matches(const CompiledRegex& regex, std::string_view text, Take&& take) {
    const pcre2_code* code = regex.code().pattern.get();
    MatchData md{
        .data = std::unique_ptr<pcre2_match_data, MatchData::Free>(pcre2_match_data_create_from_pattern(code, nullptr)),
        .context = std::unique_ptr<pcre2_match_context, MatchData::Free>(pcre2_match_context_create(nullptr))};
    if (!md.data || !md.context) return base::fail("The pattern gave up: no memory for the search");
    // The limit holds for each pcre2_match call separately. Passing it makes that call return a
    // negative code, which ends the walk with an error below.
    pcre2_set_match_limit(md.context.get(), match_limit);
    const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    const std::uint32_t pairs = pcre2_get_ovector_count(md.data.get());
    // Each match overwrites this same array, so `take` must copy the offsets it wants to keep.
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(md.data.get());
    std::size_t at = 0;
    std::uint32_t options = 0;
    // The end of the text is a valid place to search, because an empty match can lie there, even
    // in an empty text.
    while (at <= text.size()) {
        const int rc = pcre2_match(code, subject, text.size(), at, options, md.data.get(), md.context.get());
        if (rc == PCRE2_ERROR_NOMATCH) {
            // A plain search looks through all the rest of the text, so its failure ends the walk;
            // a failed retry after an empty match says nothing about later places.
            if (options == 0) break;
            // No non-empty match here: step over one character.
            if (at >= text.size()) break;
            // Stepping by a whole character keeps the next search from starting inside a UTF-8
            // sequence, and the floor of 1 makes sure the walk moves on.
            at += std::max<std::size_t>(base::utf8_sequence_length(text, at), 1);
            options = 0;
            continue;
        }
        if (rc < 0) return base::fail(fmt::format("The pattern gave up: {}", engine_message(rc)));
        if (!take(std::span<const PCRE2_SIZE>(ovector, static_cast<std::size_t>(pairs) * 2))) break;
        at = ovector[1];
        // Without these options an empty match would be found again at the same place forever.
        // "a*" on "ba" gives 0-0, then the retry at 0 fails and the walk steps to 1, finds 1-2,
        // and last the empty 2-2.
        options = ovector[0] == ovector[1] ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
    }
    return {};
}

std::string_view piece(std::string_view text, std::size_t start, std::size_t end) {
    // substr throws when the start is past the end of the text; unset or reversed offsets give an
    // empty piece instead.
    if (start > end || end > text.size()) return {};
    return text.substr(start, end - start);
}

// The group a "$" form names, by number or by label; none when it is none.
std::optional<std::size_t> group_named(const std::vector<std::string>& labels, std::string_view name) {
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos) {
        // Nine digits fit the number type, so stoul can't overflow; longer ones name no group.
        if (name.size() > 9) return std::nullopt;
        const std::size_t number = std::stoul(std::string(name));
        if (number < labels.size()) return number;
        return std::nullopt;
    }
    // Label 0 is left out because "0" is all digits and was answered above. If two groups share a
    // name, the first wins.
    for (std::size_t i = 1; i < labels.size(); ++i)
        if (labels[i] == name) return i;
    return std::nullopt;
}

// ASCII only, so a group name with other letters must be written in braces.
bool is_name_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Appends the template to `out` with its "$" forms filled in from one match. A form naming an
// unknown group, or one that took no part, adds nothing.
void expand(std::string& out, std::string_view replacement, const std::vector<std::string>& labels,
            std::string_view text, std::span<const PCRE2_SIZE> ovector) {
    std::size_t i = 0;
    while (i < replacement.size()) {
        const std::size_t dollar = replacement.find('$', i);
        if (dollar == std::string_view::npos) {
            out += replacement.substr(i);
            return;
        }
        out += replacement.substr(i, dollar - i);
        i = dollar + 1;
        if (i < replacement.size() && replacement[i] == '$') {
            out += '$';
            ++i;
            continue;
        }
        std::string_view name;
        if (i < replacement.size() && replacement[i] == '{') {
            const std::size_t close = replacement.find('}', i + 1);
            if (close == std::string_view::npos) {
                // Only the "$" is written and `i` stays on the brace, so "${a" without an end
                // comes out unchanged.
                out += '$';
                continue;
            }
            name = replacement.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            // The longest run of name characters is taken: "$1st" asks for a group "1st", while
            // "${1}st" is group 1 followed by "st".
            std::size_t end = i;
            while (end < replacement.size() && is_name_char(replacement[end])) ++end;
            if (end == i) {
                // A "$" before anything else, or at the end, stands for itself.
                out += '$';
                continue;
            }
            name = replacement.substr(i, end - i);
            i = end;
        }
        const std::optional<std::size_t> group = group_named(labels, name);
        if (!group || *group * 2 + 1 >= ovector.size()) continue;
        const PCRE2_SIZE start = ovector[*group * 2];
        if (start == PCRE2_UNSET) continue;
        out += piece(text, start, ovector[*group * 2 + 1]);
    }
}

std::string quoted(std::string_view text) { return fmt::format("\u201c{}\u201d", text); }

}  // namespace

base::Result<CompiledRegex> compile_regex(std::string_view pattern, const RegexFlags& flags) {
    std::string letters;
    if (flags.ignore_case) letters += 'i';
    if (flags.multiline) letters += 'm';
    if (flags.dot_all) letters += 's';
    if (flags.extended) letters += 'x';
    // The switches become an inline option group in front of the pattern: ignore_case with dot_all
    // hands "(?is)" and then the pattern to the engine.
    const std::string handed = letters.empty() ? std::string(pattern) : fmt::format("(?{}){}", letters, pattern);
    int error = 0;
    PCRE2_SIZE offset = 0;
    // PCRE2_MATCH_INVALID_UTF lets a text with broken UTF-8 be searched instead of refused; the
    // broken bytes match nothing.
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(handed.data()), handed.size(),
                                     PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
    if (!code) return base::fail(fmt::format("Not a valid pattern: {} at offset {}", engine_message(error), offset));
    auto compiled = std::make_shared<CompiledRegex::Code>();
    compiled->pattern.reset(code);
    compiled->labels = group_labels(code);
    return CompiledRegex(std::move(compiled));
}

base::Result<RegexMatches> find_regex_matches(const CompiledRegex& regex, std::string_view text) {
    RegexMatches found;
    const std::vector<std::string>& labels = regex.labels();
    auto walked = walk_matches(regex, text, [&](std::span<const PCRE2_SIZE> ovector) {
        // Tested when a further match arrives, so exactly 1000 matches are not marked as
        // truncated, and a 1001st sets the mark and stops the walk.
        if (found.matches.size() == regex_match_cap) {
            found.truncated = true;
            return false;
        }
        RegexMatch match{.groups = {}, .start = ovector[0], .end = ovector[1]};
        match.groups.reserve(labels.size() - 1);
        for (std::size_t g = 1; g < labels.size(); ++g) {
            RegexGroup group{.label = labels[g], .took_part = false, .start = 0, .end = 0};
            // A group that took no part keeps start and end at 0, so only took_part tells it from
            // an empty group at the text's beginning.
            if (g * 2 + 1 < ovector.size() && ovector[g * 2] != PCRE2_UNSET) {
                group.took_part = true;
                group.start = ovector[g * 2];
                group.end = ovector[g * 2 + 1];
            }
            match.groups.push_back(std::move(group));
        }
        found.matches.push_back(std::move(match));
        return true;
    });
    if (!walked) return std::unexpected(std::move(walked.error()));
    return found;
}

base::Result<std::string> replace_regex_matches(const CompiledRegex& regex, std::string_view text,
                                                std::string_view replacement) {
    std::string out;
    out.reserve(text.size());
    // The end of the text already dealt with. Replacing "\d" by "#" in "a1b2" writes "a", "#",
    // "b", "#" while this goes from 0 to 2 to 4.
    std::size_t copied = 0;
    const bool literal = replacement.find('$') == std::string_view::npos;
    auto walked = walk_matches(regex, text, [&](std::span<const PCRE2_SIZE> ovector) {
        out += piece(text, copied, ovector[0]);
        if (literal)
            out += replacement;
        else
            expand(out, replacement, regex.labels(), text, ovector);
        // Keeps the mark from moving back, so no stretch of the text is copied twice.
        copied = std::max<std::size_t>(copied, ovector[1]);
        return true;
    });
    if (!walked) return std::unexpected(std::move(walked.error()));
    out += text.substr(std::min(copied, text.size()));
    return out;
}

base::Result<std::string> run_regex(const UtilityRequest& request) {
    // Trimming drops spaces around the pattern, so one that matters at an edge needs a form such
    // as "[ ]". No switches are passed; "(?i)" and the like can be written in the pattern.
    auto regex = compile_regex(base::trim_unicode_space(request.text), {});
    if (!regex) return std::unexpected(std::move(regex.error()));
    auto found = find_regex_matches(*regex, request.second);
    if (!found) return std::unexpected(std::move(found.error()));
    const std::string_view text = request.second;
    if (request.mode == 1) {
        base::Json list = base::Json::array();
        for (const RegexMatch& match : found->matches) {
            base::Json groups = base::Json::object();
            // Groups without a part are left out of the object, and of two with the same label the
            // later one stays.
            for (const RegexGroup& group : match.groups)
                if (group.took_part) groups[group.label] = std::string(piece(text, group.start, group.end));
            base::Json entry = base::Json::object();
            entry["match"] = std::string(piece(text, match.start, match.end));
            entry["start"] = match.start;
            entry["groups"] = std::move(groups);
            list.push_back(std::move(entry));
        }
        // By default dump throws on invalid UTF-8; this handler writes the replacement character
        // instead.
        return list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    if (found->matches.empty()) return std::string("No matches.");
    // A "+" after the number tells that the list was cut at the cap, as in "1000+ matches".
    std::string out = fmt::format("{}{} matches", found->matches.size(), found->truncated ? "+" : "");
    std::size_t number = 1;
    for (const RegexMatch& match : found->matches) {
        // The place is a byte offset: "a" in "éa" is at 2, since "é" takes two bytes.
        out += fmt::format("\n{}. {} at {}", number++, quoted(piece(text, match.start, match.end)), match.start);
        for (const RegexGroup& group : match.groups)
            if (group.took_part)
                out += fmt::format("\n   {}: {}", group.label, quoted(piece(text, group.start, group.end)));
    }
    return out;
}

}  // namespace utils
