/*
 * Finds symbol definitions line by line with regular expressions, without parsing the language.
 * The file extension picks a language group, and the group's patterns are compiled on first use
 * and shared by later calls. For each line the patterns are tried in table order and the first
 * match settles it, so a line gives at most one symbol. symbols_of_files runs the same extraction
 * over files named by display paths.
 */
#include "code_intel/symbols.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "base/text.h"
#include "base/utf8.h"
#include "platform/read_file.h"

namespace code_intel::symbols {

namespace {

// The place of an entry in its table matters, because extract stops at the first pattern that
// matches a line.
struct PatternText {
    const char* kind;
    const char* pattern;
    // Text every match holds: a line without it is not tried.
    const char* hint = "";
};

// The values index the arrays in patterns_for, which hold seven slots for these seven groups; a
// new group needs both arrays to grow.
enum class Group { None, CFamily, Go, Jvm, Rust, Python, Script };

// The name group is written (?<name>...).
const std::vector<PatternText>& pattern_texts(Group group) {
    static const std::vector<PatternText> none;
    // A struct name must be followed by ":", "{" or the line's end, so "struct Foo;" gives
    // nothing. A function must start in the first column with no ";" after its "(": "int add(int
    // a, int b) {" gives "add", while a prototype ending in ";" on that line gives nothing.
    static const std::vector<PatternText> c_family = {
        {"struct", R"(^\s*(?:typedef\s+)?(?:struct|class|union|enum)\s+(?<name>\w+)\s*(?:[:{]|$))"},
        {"fn", R"(^[A-Za-z_][\w\s\*&:<>,]*?\b(?<name>[A-Za-z_]\w*)\s*\([^;]*$)", "("},
    };
    // The optional parentheses step over a method's receiver: "func (s *Server) Run() {" gives
    // "Run".
    static const std::vector<PatternText> go = {
        {"func", R"(^func\s+(?:\([^)]*\)\s*)?(?<name>\w+))", "func"},
        {"type", R"(^type\s+(?<name>\w+))", "type"},
    };
    // Shared by several languages, hence both "fun" and "func". The method pattern asks for at
    // least one modifier: "public static int size() {" gives "size", but "return foo(x)" is not
    // taken for a definition.
    static const std::vector<PatternText> jvm = {
        {"class",
         R"(^\s*(?:(?:public|private|protected|internal|abstract|final|open|sealed|data|static)\s+)*(?:class|interface|enum|object|record)\s+(?<name>\w+))"},
        {"fun",
         R"(^\s*(?:(?:public|private|protected|internal|override|suspend|inline|open)\s+)*fun\s+(?:<[^>]*>\s*)?(?:\w+\.)?(?<name>\w+))",
         "fun"},
        {"func",
         R"(^\s*(?:(?:public|private|fileprivate|internal|open|static|override|mutating)\s+)*func\s+(?<name>\w+))",
         "func"},
        {"struct", R"(^\s*(?:(?:public|private|internal)\s+)*struct\s+(?<name>\w+))", "struct"},
        {"method",
         R"(^\s*(?:(?:public|private|protected|internal|static|final|abstract|synchronized|override|virtual|async|sealed|partial|extern|unsafe|default)\s+)+(?:<[^>]*>\s*)?[\w<>\[\],.?]+\s+(?<name>\w+)\s*\()",
         "("},
    };
    // "fn" comes first and steps over qualifiers, so "pub(crate) async fn run()" gives "run". The
    // hint "st" is there because both "const" and "static" contain it, and one pattern serves
    // both; their names must be in capitals.
    static const std::vector<PatternText> rust = {
        {"fn", R"(^\s*(?:pub(?:\([^)]*\))?\s+)?(?:const\s+|async\s+|unsafe\s+|extern\s+\S+\s+)*fn\s+(?<name>\w+))",
         "fn"},
        {"struct", R"(^\s*(?:pub(?:\([^)]*\))?\s+)?struct\s+(?<name>\w+))", "struct"},
        {"enum", R"(^\s*(?:pub(?:\([^)]*\))?\s+)?enum\s+(?<name>\w+))", "enum"},
        {"trait", R"(^\s*(?:pub(?:\([^)]*\))?\s+)?(?:unsafe\s+)?trait\s+(?<name>\w+))", "trait"},
        {"type", R"(^\s*(?:pub(?:\([^)]*\))?\s+)?type\s+(?<name>\w+))", "type"},
        {"const", R"(^\s*(?:pub(?:\([^)]*\))?\s+)?(?:const|static)\s+(?<name>[A-Z_][A-Z0-9_]*)\s*:)", "st"},
        {"macro", R"(^\s*macro_rules!\s+(?<name>\w+))", "macro_rules!"},
    };
    // Indentation is allowed, so a class's methods are found too, with the kind "def".
    static const std::vector<PatternText> python = {
        {"def", R"(^\s*(?:async\s+)?def\s+(?<name>\w+))", "def"},
        {"class", R"(^\s*class\s+(?<name>\w+))", "class"},
    };
    // A const counts only when it is bound to an arrow function: "const add = (a, b) => a + b"
    // gives "add", and "const n = 5" lacks the hint. A method must be indented and its line must
    // end in "{", which keeps out plain calls such as "  run(x);".
    static const std::vector<PatternText> script = {
        {"function", R"(^\s*(?:export\s+)?(?:default\s+)?(?:async\s+)?function\*?\s+(?<name>[\w$]+))", "function"},
        {"class", R"(^\s*(?:export\s+)?(?:default\s+)?(?:abstract\s+)?class\s+(?<name>[\w$]+))", "class"},
        {"interface", R"(^\s*(?:export\s+)?interface\s+(?<name>[\w$]+))", "interface"},
        {"type", R"(^\s*(?:export\s+)?type\s+(?<name>[\w$]+)\s*(?:<[^=]*>)?\s*=)", "type"},
        {"const", R"(^\s*(?:export\s+)?const\s+(?<name>[\w$]+)\s*(?::[^=]+)?=\s*(?:async\s+)?(?:\([^)]*\)|\w+)\s*=>)",
         "=>"},
        {"method",
         R"(^\s+(?:(?:public|private|protected|static|async|readonly|override|get|set)\s+)*(?<name>[\w$]+)\s*(?:<[^>]*>)?\s*\([^)]*\)\s*(?::[^{]+)?\{\s*$)",
         "("},
    };
    switch (group) {
        case Group::CFamily:
            return c_family;
        case Group::Go:
            return go;
        case Group::Jvm:
            return jvm;
        case Group::Rust:
            return rust;
        case Group::Python:
            return python;
        case Group::Script:
            return script;
        case Group::None:
            break;
    }
    return none;
}

Group group_of(std::string_view extension) {
    struct Pair {
        std::string_view extension;
        Group group;
    };
    static constexpr Pair table[] = {
        {"c", Group::CFamily},  {"h", Group::CFamily},   {"m", Group::CFamily},   {"cc", Group::CFamily},
        {"mm", Group::CFamily}, {"cpp", Group::CFamily}, {"hpp", Group::CFamily}, {"cxx", Group::CFamily},
        {"rs", Group::Rust},    {"js", Group::Script},   {"ts", Group::Script},   {"jsx", Group::Script},
        {"mjs", Group::Script}, {"cjs", Group::Script},  {"tsx", Group::Script},  {"mts", Group::Script},
        {"py", Group::Python},  {"go", Group::Go},       {"java", Group::Jvm},    {"kt", Group::Jvm},
        {"kts", Group::Jvm},    {"cs", Group::Jvm},      {"dart", Group::Jvm},    {"scala", Group::Jvm},
        {"swift", Group::Jvm},
    };
    for (const Pair& pair : table) {
        if (pair.extension == extension) return pair.group;
    }
    return Group::None;
}

// A pattern of the table that does not compile is a bug in the table.
[[noreturn]] void invalid_pattern() {
    std::fputs("valid symbol pattern\n", stderr);
    std::abort();
}

// A table entry ready for use. The number of its name group is looked up once here, so matching
// need not search by name.
struct Compiled {
    std::string kind;
    std::string hint;
    std::unique_ptr<icu::RegexPattern> pattern;
    int name_group = 0;
};

// Compiled once per group and process, then only read (an ICU pattern is
// safe to share; each match makes its own matcher).
const std::vector<Compiled>& patterns_for(Group group) {
    // One flag for each group, so a group is compiled only when a file of its languages turns up.
    // After call_once the vector no longer changes, and the returned reference can be read from
    // many threads.
    static std::array<std::once_flag, 7> once;
    static std::array<std::vector<Compiled>, 7> compiled;
    auto index = static_cast<std::size_t>(group);
    std::call_once(once[index], [&] {
        for (const PatternText& text : pattern_texts(group)) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError parse_error;
            std::unique_ptr<icu::RegexPattern> pattern(
                icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(text.pattern), 0, parse_error, status));
            if (U_FAILURE(status) || !pattern) invalid_pattern();
            int name_group = pattern->groupNumberFromName(icu::UnicodeString::fromUTF8("name"), status);
            if (U_FAILURE(status)) invalid_pattern();
            compiled[index].push_back(Compiled{text.kind, text.hint, std::move(pattern), name_group});
        }
    });
    return compiled[index];
}

// Words the looser patterns can take for a name: "  if (x) {" fits the script method pattern with
// the name "if".
constexpr std::string_view never_names[] = {"if",    "do",    "for",    "new",    "try",      "main",       "else",
                                            "while", "catch", "switch", "return", "function", "constructor"};

}  // namespace

bool has_patterns(std::string_view extension) { return group_of(extension) != Group::None; }

std::string extension_of(std::string_view path) {
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    // A name such as ".gitignore" starts with its only dot and has no extension. The folder part
    // is cut off first, so "a.d/x" has none either.
    if (dot == std::string_view::npos || dot == 0) return {};
    return std::string(name.substr(dot + 1));
}

std::vector<IndexedSymbol> symbols_of_files(const std::vector<files::WorkspaceRoot>& roots,
                                            const std::vector<std::string>& display_paths) {
    std::vector<IndexedSymbol> found;
    // The bound counts paths, not files read: a path skipped below still uses up one of the
    // places.
    for (std::size_t i = 0; i < display_paths.size() && i < files_looked_at; ++i) {
        const std::string& display = display_paths[i];
        std::string extension = extension_of(display);
        // Tested before the path is resolved, so files of other kinds are never opened.
        if (!has_patterns(extension)) continue;
        auto path = files::resolve_display_path(roots, display);
        if (!path) continue;
        // A pipe an agent named like a source file is refused, never waited on.
        auto read = platform::read_named_file(*path, file_bytes);
        if (!read || !base::is_valid_utf8(*read)) continue;
        const std::string& text = *read;
        auto symbols = extract(std::make_shared<const std::string>(display), extension, text);
        found.insert(found.end(), std::make_move_iterator(symbols.begin()), std::make_move_iterator(symbols.end()));
    }
    return found;
}

std::vector<IndexedSymbol> extract(std::shared_ptr<const std::string> path, std::string_view extension,
                                   std::string_view text) {
    std::vector<IndexedSymbol> found;
    Group group = group_of(extension);
    if (group == Group::None) return found;
    const auto& patterns = patterns_for(group);
    // A matcher holds the state of its current match, so each call makes its own, one for each
    // pattern and in the same order, and reuses them for every line.
    std::vector<std::unique_ptr<icu::RegexMatcher>> matchers;
    for (const Compiled& compiled : patterns) {
        UErrorCode status = U_ZERO_ERROR;
        matchers.emplace_back(compiled.pattern->matcher(status));
        if (U_FAILURE(status)) return found;
    }
    std::uint32_t number = 0;
    std::size_t start = 0;
    // An ICU matcher refers to its input without copying it, so the string lives outside the line
    // loop and each matcher is reset to it before use.
    icu::UnicodeString subject;
    while (start < text.size()) {
        std::size_t feed = text.find('\n', start);
        std::size_t end = feed == std::string_view::npos ? text.size() : feed;
        std::string_view line = text.substr(start, end - start);
        // A closing line feed starts no further line: for "a\n" start becomes 2, the text's size,
        // and the loop ends after one line.
        start = feed == std::string_view::npos ? text.size() : feed + 1;
        // Counted before any line is skipped, so that the numbers agree with the file's.
        ++number;
        if (line.ends_with('\r')) line.remove_suffix(1);
        std::string_view lead = base::trim_unicode_space_start(line);
        // Passes over line comments and the inner lines of block comments. "#" covers Python
        // comments, and also C preprocessor lines and Rust attributes together with whatever
        // follows them on the line.
        if (lead.starts_with("//") || lead.starts_with('*') || lead.starts_with('#')) continue;
        bool converted = false;
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            // A plain byte search, made before the costlier conversion to UTF-16. An empty hint is
            // found in every line, so its pattern is always tried.
            if (line.find(patterns[i].hint) == std::string_view::npos) continue;
            // Converted at most once a line, and only when some hint was found.
            if (!converted) {
                subject =
                    icu::UnicodeString::fromUTF8(icu::StringPiece(line.data(), static_cast<int32_t>(line.size())));
                converted = true;
            }
            UErrorCode status = U_ZERO_ERROR;
            icu::RegexMatcher& matcher = *matchers[i];
            matcher.reset(subject);
            if (!matcher.find(0, status) || U_FAILURE(status)) continue;
            // A start of -1 means the name group took no part in the match; the next pattern is
            // tried.
            if (matcher.start(patterns[i].name_group, status) < 0 || U_FAILURE(status)) continue;
            std::string name;
            matcher.group(patterns[i].name_group, status).toUTF8String(name);
            if (std::ranges::find(never_names, name) == std::end(never_names) && !name.empty()) {
                found.push_back(IndexedSymbol{std::move(name), patterns[i].kind, path, number});
            }
            // Reached even when the name was refused, so later patterns do not look for another
            // name in a line such as "  if (x) {".
            break;
        }
    }
    return found;
}

}  // namespace code_intel::symbols
