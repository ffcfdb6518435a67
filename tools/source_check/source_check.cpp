/*
 * Finds banned calls in the text of C++ sources. read_rule turns one rule file's text into a Rule,
 * read_sources collects the files of a tree, and check matches the rules against the files.
 * Comments are blanked first with each offset and line break kept, so a position in the stripped
 * code is also a position in the file. A rule is then tried line by line, or, with `reach:
 * statement`, on the code from each found text to its statement's end. No state is kept between
 * calls.
 */
#include "source_check.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "base/text.h"

namespace source_check {

namespace fs = std::filesystem;

namespace {

// Cuts the line at the first "//" outside double quotes: `f("a//b"); // c` gives `f("a//b"); `.
// The result is always empty or a prefix of the line, so an offset found in it holds for the line
// too; statement_makes_call relies on that.
std::string_view code_of(std::string_view line) {
    if (base::trim_unicode_space(line).starts_with("//")) return {};
    // A trailing comment, where "//" stands outside a string.
    bool quoted = false;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        // An escaped character is stepped over, so the `\"` in `"a\"//b"` does not close the
        // string early.
        if (line[i] == '\\') {
            ++i;
            continue;
        }
        if (line[i] == '"') quoted = !quoted;
        if (!quoted && line[i] == '/' && line[i + 1] == '/') return line.substr(0, i);
    }
    return line;
}

// The text with every comment made spaces, its line breaks kept, so that a
// line is read for its code whatever a comment before it on the line or
// above it opened: a line that begins with `*` or `/* a */` is code too.
// Quoted texts, raw ones among them, are kept as they are.
std::string without_comments(std::string_view text) {
    // The scan reads `text` and writes only to this copy of the same length, so blanking never
    // changes what is scanned next.
    std::string out(text);
    const auto blank = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to && i < out.size(); ++i)
            if (out[i] != '\n') out[i] = ' ';
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '/' && next == '/') {
            // With no line break left, find gives npos, the largest value, and min turns it into
            // the text's end.
            const std::size_t end = std::min(text.find('\n', i), text.size());
            blank(i, end);
            i = end;
        } else if (c == '/' && next == '*') {
            const std::size_t close = text.find("*/", i + 2);
            const std::size_t end = close == text.npos ? text.size() : close + 2;
            blank(i, end);
            // One short of the end, because the loop's own step then lands on the first character
            // after the comment.
            i = end - 1;
        } else if (c == '"' && i > 0 && text[i - 1] == 'R' &&
                   (i < 2 || !(std::isalnum(static_cast<unsigned char>(text[i - 2])) || text[i - 2] == '_') ||
                    text[i - 2] == '8' || text[i - 2] == 'u' || text[i - 2] == 'U' || text[i - 2] == 'L')) {
            const std::size_t open = text.find('(', i);
            if (open == text.npos) break;
            // A raw text ends only at its own delimiter: for `R"x(a")x"` the closing text is
            // `)x"`, so the quote after `a` does not end it. The test above takes the R as a
            // prefix only where it does not end a longer identifier, apart from the encoding
            // prefixes.
            const std::string close = ")" + std::string(text.substr(i + 1, open - i - 1)) + "\"";
            const std::size_t end = text.find(close, open);
            i = end == text.npos ? text.size() : end + close.size() - 1;
        } else if (c == '"' || (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(text[i - 1]))))) {
            // A digit separator (1'000) opens no character.
            std::size_t end = i + 1;
            while (end < text.size() && text[end] != c && text[end] != '\n') end += text[end] == '\\' ? 2 : 1;
            // Stepping over an escape can carry `end` past the text, hence the min. A quote left
            // open ends at its line break, so it cannot swallow the lines below.
            i = std::min(end, text.size());
        }
    }
    return out;
}

// A door without a trailing slash may be a file or a folder: "src/base" takes "src/base" and
// "src/base/log.cpp" but not "src/base2/a.cpp", since the character after the prefix must be a
// slash.
bool under(std::string_view file, std::string_view door) {
    if (door.ends_with('/')) return file.starts_with(door);
    return file == door || (file.starts_with(door) && file.size() > door.size() && file[door.size()] == '/');
}

}  // namespace

// Stops at the first line that does not read and names its number; what concerns the rule as a
// whole is checked after the last line. Repeated `find` and `door` lines add up, while a repeated
// `why` replaces the one before.
base::Result<Rule> read_rule(std::string name, std::string_view text) {
    Rule rule;
    rule.name = std::move(name);
    std::size_t number = 0;
    for (std::string_view line : base::split_lines(text)) {
        ++number;
        const std::string_view trimmed = base::trim_unicode_space(line);
        if (trimmed.empty() || trimmed.starts_with('#')) continue;
        // Only the first colon splits the line, so a value may hold more: `find: std::exit` has
        // the value `std::exit`.
        const std::size_t colon = trimmed.find(':');
        if (colon == std::string_view::npos)
            return base::fail(base::Error(CheckErrorKind::Rule,
                                          fmt::format("{}.rule:{}: a line is `key: value`.", rule.name, number)));
        const std::string_view key = trimmed.substr(0, colon);
        const std::string value(base::trim_unicode_space(trimmed.substr(colon + 1)));
        if (key == "why") {
            rule.why = value;
        } else if (key == "find") {
            rule.finds.push_back(value);
        } else if (key == "pattern" || key == "declared") {
            if (key == "pattern" && value.find("{declared}") != std::string::npos) {
                // Kept as text because the names differ from file to file; pattern_for builds the
                // expression for each.
                rule.pattern_text = value;
                continue;
            }
            // std::regex reports a bad expression by throwing; it is turned into an error here so
            // that the rule and line are named.
            try {
                if (key == "declared") {
                    rule.declared.emplace(value, std::regex::ECMAScript);
                    continue;
                }
                rule.pattern.emplace(value, std::regex::ECMAScript | std::regex::optimize);
            } catch (const std::regex_error& error) {
                return base::fail(base::Error(
                    CheckErrorKind::Rule,
                    fmt::format("{}.rule:{}: the pattern does not read: {}.", rule.name, number, error.what())));
            }
        } else if (key == "reach") {
            if (value != "statement")
                return base::fail(base::Error(CheckErrorKind::Rule,
                                              fmt::format("{}.rule:{}: `reach` is `statement`.", rule.name, number)));
            rule.whole_statement = true;
        } else if (key == "door") {
            rule.doors.push_back(value);
        } else if (key == "allow") {
            return base::fail(
                base::Error(CheckErrorKind::Rule, fmt::format("{}.rule:{}: {}", rule.name, number, no_file_let_off)));
        } else {
            return base::fail(
                base::Error(CheckErrorKind::Rule, fmt::format("{}.rule:{}: no key `{}`.", rule.name, number, key)));
        }
    }
    // True when exactly one of the two is there: a `declared` whose names no pattern uses, or a
    // `{declared}` with nothing to fill it.
    if (rule.declared.has_value() != !rule.pattern_text.empty())
        return base::fail(base::Error(
            CheckErrorKind::Rule,
            fmt::format("{}.rule: `declared` goes with a pattern that names {{declared}}, and only so.", rule.name)));
    if (rule.whole_statement && !rule.pattern && rule.pattern_text.empty())
        return base::fail(base::Error(CheckErrorKind::Rule,
                                      fmt::format("{}.rule: `reach: statement` needs a pattern to match.", rule.name)));
    // A `find` is needed even beside a pattern: it decides which files and lines are looked at,
    // and where a statement starts.
    if (rule.finds.empty() || rule.why.empty())
        return base::fail(
            base::Error(CheckErrorKind::Rule, fmt::format("{}.rule: a rule needs its `why` and a `find`.", rule.name)));
    return rule;
}

// Collects the first group of each `declared` match and puts the names in as alternatives: with
// `a` and `b` declared, `{declared}\.open` becomes `(?:a|b)\.open`. The set drops names declared
// twice.
std::optional<std::regex> pattern_for(const Rule& rule, std::string_view text) {
    if (!rule.declared) return std::nullopt;
    std::set<std::string> names;
    for (auto it = std::cregex_iterator(text.data(), text.data() + text.size(), *rule.declared);
         it != std::cregex_iterator(); ++it)
        if (it->size() > 1 && (*it)[1].matched) names.insert((*it)[1].str());
    // A file that declares none matches no name.
    std::string any = "(?!)";
    if (!names.empty()) {
        any = "(?:";
        // The opening `(?:` is three characters long, so the first name gets no bar before it and
        // each later one does.
        for (const std::string& name : names) any += (any.size() > 3 ? "|" : "") + name;
        any += ")";
    }
    std::string text_of = rule.pattern_text;
    for (std::size_t at = text_of.find("{declared}"); at != std::string::npos; at = text_of.find("{declared}", at))
        text_of.replace(at, std::string_view("{declared}").size(), any);
    return std::regex(text_of, std::regex::ECMAScript);
}

// Goes from cheap to costly: found text in the raw line, then in its code, then the expression. A
// rule with neither `pattern` nor `declared` is satisfied by the found text alone.
bool line_makes_call(const Rule& rule, std::string_view line, const std::regex* pattern) {
    if (std::ranges::none_of(rule.finds, [&](const std::string& find) { return line.find(find) != line.npos; }))
        return false;
    // The found text may stand only in a trailing comment, so it is looked for again once that is
    // cut off.
    const std::string_view code = code_of(line);
    if (std::ranges::none_of(rule.finds, [&](const std::string& find) { return code.find(find) != code.npos; }))
        return false;
    if (!pattern && rule.pattern) pattern = &*rule.pattern;
    // A rule of declared names without its file's names matches nothing.
    if (!pattern) return !rule.declared;
    return std::regex_search(code.begin(), code.end(), *pattern);
}

// Tracks bracket depth from `at` on. In `f(open(p), q);`, starting at `open`, the result is
// `open(p), q`: the bracket that closes `f(` comes at depth 0 and ends it.
std::string statement_from(std::string_view text, std::size_t at) {
    std::string out;
    int depth = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '/' && i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '*')) {
            const bool line = text[i + 1] == '/';
            const std::size_t end = line ? text.find('\n', i) : text.find("*/", i + 2);
            if (end == std::string_view::npos) break;
            // After a line comment the scan resumes at the line break, after a block comment just
            // past its closing slash.
            i = line ? end - 1 : end + 1;
            // A space takes the comment's place so that the words on its two sides do not run
            // together into one.
            out += ' ';
            continue;
        }
        if (c == '"' || c == '\'') {
            // A quoted text, or a character, stands as its quotes alone.
            std::size_t end = i + 1;
            while (end < text.size() && text[end] != c && text[end] != '\n') end += text[end] == '\\' ? 2 : 1;
            out += c;
            out += c;
            i = std::min(end, text.size());
            continue;
        }
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == ']' || c == '}') {
            if (depth == 0) break;
            --depth;
        }
        if (c == ';' && depth == 0) break;
        out += c;
    }
    return out;
}

namespace {

// Whether `at` in the line's code stands inside a quoted text.
bool quoted_at(std::string_view code, std::size_t at) {
    bool quoted = false;
    // The character at `at` itself is not counted, so a found text that begins with the opening
    // quote still counts as outside the string.
    for (std::size_t i = 0; i < at && i < code.size(); ++i) {
        if (code[i] == '\\') {
            ++i;
            continue;
        }
        if (code[i] == '"') quoted = !quoted;
    }
    return quoted;
}

// Whether the line, at `start` in the file's text, begins a statement that
// makes the rule's call: each found text's statement is matched.
bool statement_makes_call(const Rule& rule, std::string_view text, std::size_t start, std::string_view line,
                          const std::regex& pattern) {
    const std::string_view code = code_of(line);
    for (const std::string& find : rule.finds)
        for (std::size_t at = code.find(find); at != std::string_view::npos; at = code.find(find, at + 1)) {
            if (quoted_at(code, at)) continue;
            // Read from the whole text rather than the line, so the statement can run on over the
            // lines below.
            const std::string statement = statement_from(text, start + at);
            if (std::regex_search(statement, pattern)) return true;
        }
    return false;
}

}  // namespace

// Complaints come out by rule, then by file in the order given, then by line. A line is told at
// most once for each rule, however many calls it holds.
std::vector<std::string> check(const std::vector<Rule>& rules, const std::vector<SourceFile>& files) {
    std::vector<std::string> complaints;
    std::vector<std::string> codes;
    codes.reserve(files.size());
    // Stripped once per file and shared by all rules; codes[f] belongs to files[f].
    for (const SourceFile& file : files) codes.push_back(without_comments(file.text));
    for (const Rule& rule : rules) {
        for (std::size_t f = 0; f < files.size(); ++f) {
            const SourceFile& file = files[f];
            const std::string& code = codes[f];
            if (std::ranges::any_of(rule.doors, [&](const std::string& door) { return under(file.name, door); }))
                continue;
            // Most files hold none of the call's text; their names are not read.
            const bool may_call = std::ranges::any_of(
                rule.finds, [&](const std::string& find) { return file.text.find(find) != std::string::npos; });
            if (!may_call) continue;
            // Names are gathered from the whole file before its lines are read, so a name counts
            // even where its declaration stands below the call.
            const std::optional<std::regex> own_pattern = pattern_for(rule, file.text);
            const std::regex* pattern = own_pattern ? &*own_pattern : rule.pattern ? &*rule.pattern : nullptr;
            std::size_t number = 0;
            for (std::string_view line : base::split_lines(code)) {
                ++number;
                // The pointer difference is an offset only because the lines are views into
                // `code`; lines copied elsewhere would break it.
                const std::size_t start = static_cast<std::size_t>(line.data() - code.data());
                const bool calls = rule.whole_statement
                                       ? pattern && statement_makes_call(rule, code, start, line, *pattern)
                                       : line_makes_call(rule, line, own_pattern ? &*own_pattern : nullptr);
                if (calls) complaints.push_back(fmt::format("{}:{}: {}: {}", file.name, number, rule.name, rule.why));
            }
        }
    }
    return complaints;
}

// Names are made relative to the root's parent, so `root` must not end in a slash: the parent of
// "x/src/" is "x/src", and names would lose the "src/" that doors begin with.
base::Result<std::vector<SourceFile>> read_sources(const fs::path& root) {
    std::vector<SourceFile> files;
    std::error_code error;
    const fs::path base = root.parent_path();
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const fs::path& path = it->path();
        // The benchmarks' fixtures and bare baselines are to them what the
        // shared test helpers are to the tests.
        const bool fixtures = path.filename() == "support" && path.lexically_relative(base) == "bench/support";
        if (it->is_directory() && (path.filename() == "tests" || path.filename() == "test_support" || fixtures)) {
            // Must be set before the iterator moves on, as it is the next increment that would
            // enter the folder.
            it.disable_recursion_pending();
            continue;
        }
        // Every extension a compiler takes as C++ or includes, so that a call
        // moved into a file of another one is read all the same.
        static constexpr std::string_view cxx[] = {".cpp", ".h",   ".cc",  ".cxx", ".c++", ".hpp",
                                                   ".hh",  ".hxx", ".ipp", ".inl", ".inc", ".tpp"};
        const std::string extension = path.extension().string();
        if (!it->is_regular_file() || std::ranges::find(cxx, extension) == std::end(cxx)) continue;
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return base::fail(
                base::Error(CheckErrorKind::Tree, fmt::format("The source file {} cannot be read.", path.string())));
        std::stringstream text;
        text << in.rdbuf();
        files.push_back({path.lexically_relative(base).generic_string(), text.str()});
    }
    // A failed start or step ends the loop above as if the tree were done; this check keeps a
    // partial list from passing for the whole.
    if (error)
        return base::fail(base::Error(CheckErrorKind::Tree, fmt::format("The source tree {} cannot be listed: {}.",
                                                                        root.string(), error.message())));
    // Directory order is unspecified, so sorting keeps the complaints in the same order from run
    // to run.
    std::ranges::sort(files, {}, &SourceFile::name);
    return files;
}

}  // namespace source_check
