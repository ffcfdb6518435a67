/*
 * Finds declarations in source text by trying regular expressions on one line at a time. extract
 * splits the text, asks patterns_for for the extension's list and passes each line that does not
 * begin like a comment to match_line, where the first matching row decides the kind. Row order
 * within a table therefore matters. build makes each group's list from its table once, and the
 * list is only read afterwards, so references to it stay valid.
 */
#include "documents/symbols.h"

#include <array>
#include <mutex>
#include <optional>

#include "base/assert.h"
#include "syntax/oniguruma.h"

namespace documents::symbols {

namespace {

// One table entry as written. The name must be the first capturing group, since match_line reads
// group 1, so other groups in a pattern are written (?:...).
struct Row {
    std::string_view kind;
    std::string_view pattern;
};

// The patterns are written in the P-form of named groups; the engine takes
// "(?<name>" for the same group.
constexpr std::array<Row, 2> c_rows{{
    {"struct", R"(^\s*(?:typedef\s+)?(?:struct|class|union|enum)\s+(?P<name>\w+)\s*(?:[:{]|$))"},
    {"fn", R"(^[A-Za-z_][\w\s\*&:<>,]*?\b(?P<name>[A-Za-z_]\w*)\s*\([^;]*$)"},
}};
// An optional receiver is skipped before the name: "func (s *Server) Start()" gives Start.
constexpr std::array<Row, 2> go_rows{{
    {"func", R"(^func\s+(?:\([^)]*\)\s*)?(?P<name>\w+))"},
    {"type", R"(^type\s+(?P<name>\w+))"},
}};
// Shared by several languages. The method row asks for at least one modifier, which keeps a plain
// call such as "return size(x)" from counting as a method, while "public int size()" gives size.
constexpr std::array<Row, 5> kt_rows{{
    {"class",
     R"(^\s*(?:(?:public|private|protected|internal|abstract|final|open|sealed|data|static)\s+)*(?:class|interface|enum|object|record)\s+(?P<name>\w+))"},
    {"fun",
     R"(^\s*(?:(?:public|private|protected|internal|override|suspend|inline|open)\s+)*fun\s+(?:<[^>]*>\s*)?(?:\w+\.)?(?P<name>\w+))"},
    {"func",
     R"(^\s*(?:(?:public|private|fileprivate|internal|open|static|override|mutating)\s+)*func\s+(?P<name>\w+))"},
    {"struct", R"(^\s*(?:(?:public|private|internal)\s+)*struct\s+(?P<name>\w+))"},
    {"method",
     R"(^\s*(?:(?:public|private|protected|internal|static|final|abstract|synchronized|override|virtual|async|sealed|partial|extern|unsafe|default)\s+)+(?:<[^>]*>\s*)?[\w<>\[\],.?]+\s+(?P<name>\w+)\s*\()"},
}};
// The const row takes upper-case names followed by a colon: "pub const MAX: u32 = 4;" gives MAX.
// Lines with "const fn" are taken by the first row.
constexpr std::array<Row, 7> rs_rows{{
    {"fn", R"(^\s*(?:pub(?:\([^)]*\))?\s+)?(?:const\s+|async\s+|unsafe\s+|extern\s+\S+\s+)*fn\s+(?P<name>\w+))"},
    {"struct", R"(^\s*(?:pub(?:\([^)]*\))?\s+)?struct\s+(?P<name>\w+))"},
    {"enum", R"(^\s*(?:pub(?:\([^)]*\))?\s+)?enum\s+(?P<name>\w+))"},
    {"trait", R"(^\s*(?:pub(?:\([^)]*\))?\s+)?(?:unsafe\s+)?trait\s+(?P<name>\w+))"},
    {"type", R"(^\s*(?:pub(?:\([^)]*\))?\s+)?type\s+(?P<name>\w+))"},
    {"const", R"(^\s*(?:pub(?:\([^)]*\))?\s+)?(?:const|static)\s+(?P<name>[A-Z_][A-Z0-9_]*)\s*:)"},
    {"macro", R"(^\s*macro_rules!\s+(?P<name>\w+))"},
}};
constexpr std::array<Row, 2> py_rows{{
    {"def", R"(^\s*(?:async\s+)?def\s+(?P<name>\w+))"},
    {"class", R"(^\s*class\s+(?P<name>\w+))"},
}};
// The const row wants an arrow function, so "const add = (a, b) => a + b" gives add and "const n =
// 3" gives nothing. The method row wants an indented line ending in an opening brace; an indented
// "if (x) {" fits it too, and is_keyword drops that name later.
constexpr std::array<Row, 6> js_rows{{
    {"function", R"(^\s*(?:export\s+)?(?:default\s+)?(?:async\s+)?function\*?\s+(?P<name>[\w$]+))"},
    {"class", R"(^\s*(?:export\s+)?(?:default\s+)?(?:abstract\s+)?class\s+(?P<name>[\w$]+))"},
    {"interface", R"(^\s*(?:export\s+)?interface\s+(?P<name>[\w$]+))"},
    {"type", R"(^\s*(?:export\s+)?type\s+(?P<name>[\w$]+)\s*(?:<[^=]*>)?\s*=)"},
    {"const", R"(^\s*(?:export\s+)?const\s+(?P<name>[\w$]+)\s*(?::[^=]+)?=\s*(?:async\s+)?(?:\([^)]*\)|\w+)\s*=>)"},
    {"method",
     R"(^\s+(?:(?:public|private|protected|static|async|readonly|override|get|set)\s+)*(?P<name>[\w$]+)\s*(?:<[^>]*>)?\s*\([^)]*\)\s*(?::[^{]+)?\{\s*$)"},
}};

// The values index the arrays in patterns_for; Groups stays last, as it is their size.
enum Group { C, Go, Kt, Rs, Py, Js, Groups };

std::optional<Group> group_of(std::string_view extension) {
    static constexpr std::pair<std::string_view, Group> table[] = {
        {"c", C},      {"h", C},     {"m", C},    {"cc", C},   {"mm", C},    {"cpp", C},  {"hpp", C},
        {"cxx", C},    {"go", Go},   {"kt", Kt},  {"kts", Kt}, {"java", Kt}, {"cs", Kt},  {"scala", Kt},
        {"swift", Kt}, {"dart", Kt}, {"rs", Rs},  {"py", Py},  {"js", Js},   {"jsx", Js}, {"mjs", Js},
        {"cjs", Js},   {"ts", Js},   {"tsx", Js}, {"mts", Js},
    };
    // The longest extension in the table has five characters, so a longer one is turned away
    // without a search; adding a longer entry means raising this limit.
    if (extension.empty() || extension.size() > 5) return std::nullopt;
    for (const auto& [name, group] : table)
        if (name == extension) return group;
    return std::nullopt;
}

template <std::size_t N>
std::vector<SymbolPattern> build(const std::array<Row, N>& rows) {
    const syntax::onig::Api* onig = nullptr;
    if (auto api = syntax::onig::api()) onig = *api;
    std::vector<SymbolPattern> list;
    list.reserve(N);
    if (!QM_ASSERT(onig != nullptr)) return list;
    for (const Row& row : rows) {
        std::string pattern(row.pattern);
        // Each "(?P<name>" loses its P, two characters past the match, and the search goes on from
        // the same place.
        for (std::size_t at = pattern.find("(?P<"); at != std::string::npos; at = pattern.find("(?P<", at))
            pattern.erase(at + 2, 1);
        regex_t* regex = nullptr;
        OnigErrorInfo info{};
        const auto* begin = reinterpret_cast<const OnigUChar*>(pattern.data());
        const int code = onig->compile(&regex, begin, begin + pattern.size(), ONIG_OPTION_NONE, onig->utf8,
                                       onig->default_syntax, &info);
        // Every pattern of the table compiles; one that does not is a bug in the table.
        QM_ASSERT(code == ONIG_NORMAL && "valid symbol pattern");
        if (code == ONIG_NORMAL) list.push_back(SymbolPattern{row.kind, regex});
    }
    return list;
}

// Names that extract drops because the looser rows match statements as well: "else if (x) {" at
// the line start of a C file gives the name if.
bool is_keyword(std::string_view name) {
    static constexpr std::string_view words[] = {"if",    "do",    "for",    "new",    "try",      "main",       "else",
                                                 "while", "catch", "switch", "return", "function", "constructor"};
    for (std::string_view word : words)
        if (word == name) return true;
    return false;
}

}  // namespace

const std::vector<SymbolPattern>& patterns_for(std::string_view extension) {
    static const std::vector<SymbolPattern> none;
    static std::array<std::once_flag, Groups> once;
    // Never freed: the compiled patterns live as long as the process.
    static auto* const lists = new std::array<std::vector<SymbolPattern>, Groups>();
    const auto group = group_of(extension);
    if (!group) return none;
    // Threads that ask for the same group wait here until its list is whole. The build is not
    // repeated once it has returned, so an empty list stays empty too.
    std::call_once(once[*group], [g = *group] {
        switch (g) {
            case C:
                (*lists)[g] = build(c_rows);
                break;
            case Go:
                (*lists)[g] = build(go_rows);
                break;
            case Kt:
                (*lists)[g] = build(kt_rows);
                break;
            case Rs:
                (*lists)[g] = build(rs_rows);
                break;
            case Py:
                (*lists)[g] = build(py_rows);
                break;
            case Js:
                (*lists)[g] = build(js_rows);
                break;
            case Groups:
                break;
        }
    });
    return (*lists)[*group];
}

std::optional<LineMatch> match_line(const std::vector<SymbolPattern>& patterns, std::string_view line) {
    if (patterns.empty()) return std::nullopt;
    auto api = syntax::onig::api();
    if (!api) return std::nullopt;
    const syntax::onig::Api* onig = *api;
    OnigRegion* region = onig->region_new();
    std::optional<LineMatch> found;
    const auto* start = reinterpret_cast<const OnigUChar*>(line.data());
    const auto* end = start + line.size();
    for (const SymbolPattern& row : patterns) {
        auto* regex = static_cast<regex_t*>(row.regex);
        if (onig->search(regex, start, end, start, end, region, ONIG_OPTION_NONE) < 0) continue;
        // Group 1 can be unset (-1) in a match; the loop still ends at this row, without a result.
        // The offsets are in bytes, which suits substr.
        if (region->num_regs > 1 && region->beg[1] >= 0)
            found = LineMatch{row.kind,
                              std::string(line.substr(static_cast<std::size_t>(region->beg[1]),
                                                      static_cast<std::size_t>(region->end[1] - region->beg[1])))};
        break;
    }
    onig->region_free(region, 1);
    return found;
}

std::vector<Symbol> extract(std::string_view text, std::string_view extension) {
    std::vector<Symbol> out;
    const auto& patterns = patterns_for(extension);
    if (patterns.empty()) return out;
    std::uint32_t number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? text.size() : end + 1;
        // Counted before any line is skipped, so comment lines and blank ones keep the later
        // numbers right.
        ++number;
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Leading blanks are dropped only for the comment test; match_line gets the line with its
        // indentation, which some patterns need.
        std::string_view rest = line;
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        if (rest.starts_with("//") || rest.starts_with("*") || rest.starts_with("#")) continue;
        auto match = match_line(patterns, line);
        if (!match || is_keyword(match->name)) continue;
        out.push_back(Symbol{.name = std::move(match->name), .kind = std::string(match->kind), .line = number});
    }
    return out;
}

// A file name without its directories is expected. "a.tar.gz" gives "gz", while ".profile" and
// "name." give nothing.
std::string_view extension_of(std::string_view file_name) {
    auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return file_name.substr(dot + 1);
}

}  // namespace documents::symbols
