#pragma once

// The banned calls: each rule names a call that has one door in the program
// (a helper written once) and the places that are that door.
//
// A call that has a symbol is banned by a symbol rule (objects.h), which no
// spelling gets past; a text rule is for what has none (a literal, a cast).
// A rule is one file in the rules folder, `<name>.rule`, of lines
//   why: <the sentence told at each call found>
//   find: <text a line must hold; several find lines mean any of them>
//   pattern: <an ECMAScript expression the line must then match, optional>
//   declared: <an expression whose first group is a name the file declares,
//             optional: `{declared}` in the pattern then stands for any of
//             the names the file declares so, so that a call is caught on a
//             variable of one type whatever its name>
//   reach: statement, optional: the pattern is matched against the code from
//          the found text to the end of its statement (the first `;` outside
//          the brackets it opened, across lines and comments), so that a
//          form split over lines or by other text is caught where it starts
//   door: <a path under the source root, a file or a folder, where the call is the door itself>
// with "#" starting a comment line. No file is let off a rule (an `allow`
// line does not read): a call is made through its door, or the file is the
// door and the rule names it, where a reviewer reads why. Tests (a `tests` folder anywhere), the
// shared test helpers and the benchmarks' fixtures (bench/support) are not
// read.

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace source_check {

enum class CheckErrorKind {
    // A rule file does not read.
    Rule = 1,
    // The source tree cannot be read.
    Tree,
    // A build's object files cannot be read.
    Objects,
};
constexpr std::string_view error_domain(CheckErrorKind) { return "source_check"; }

struct Rule {
    std::string name;
    std::string why;
    std::vector<std::string> finds;
    std::optional<std::regex> pattern;
    // The pattern as written, when it names `{declared}`.
    std::string pattern_text;
    std::optional<std::regex> declared;
    // The pattern reads the whole statement from the found text on.
    bool whole_statement = false;
    std::vector<std::string> doors;
};

// Why a rule refuses an `allow` line, whichever kind it is.
inline constexpr std::string_view no_file_let_off =
    "no file is let off a rule: make the call through its door, or, where the file is the door itself, name it "
    "with `door:` and say why in a comment.";

// One rule from its file's text; `name` is the file's name without ".rule".
[[nodiscard]] base::Result<Rule> read_rule(std::string name, std::string_view text);

// Whether the line (its code, a trailing comment left out) makes the rule's
// call; `pattern` stands for the rule's own when given.
bool line_makes_call(const Rule& rule, std::string_view line, const std::regex* pattern = nullptr);

// The code of `text` from `at` to the end of that statement: the first `;`,
// or the closing bracket, outside the brackets opened after `at`. Comments
// and string literals are blanked, so that neither ends it early nor
// matches.
std::string statement_from(std::string_view text, std::size_t at);

// The rule's pattern for one file: `{declared}` made the names the file
// declares; none when the rule has no `declared`.
[[nodiscard]] std::optional<std::regex> pattern_for(const Rule& rule, std::string_view text);

// Files are named relative to the source root's parent ("src/base/log.cpp").
struct SourceFile {
    std::string name;
    std::string text;
};

// Every complaint about the files, one line each: a call outside the doors
// ("src/a.cpp:12: strerror: <why>").
std::vector<std::string> check(const std::vector<Rule>& rules, const std::vector<SourceFile>& files);

// The C++ sources under `root`, named from its parent, tests left out, and
// the benchmarks' fixtures (bench/support) too.
[[nodiscard]] base::Result<std::vector<SourceFile>> read_sources(const std::filesystem::path& root);

}  // namespace source_check
