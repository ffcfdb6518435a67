#pragma once

// The banned calls as the compiler emitted them. A text check reads what was
// written, and an alias, a macro, a line break or a function pointer writes
// the same call another way; an object file names the call's symbol however
// it was written, and inline or template code names the symbols it calls.
//
// A symbol rule is `<name>.symbols` beside the text rule `<name>.rule`,
// whose `why` and doors it takes (a symbol rule without a text rule says its
// own `why`), of lines
//   why: <the sentence told at each call found, when there is no text rule>
//   symbol: <an ECMAScript expression a whole demangled symbol name matches>
//   inline: <a word> <the same for a library header's inline function,
//           matched also where the compiler emitted its copy in the object;
//           the word is the function's or its class's own name, which the
//           mangled name holds. Only the program's own calls of it count,
//           not those of the library's other inline code>
//   door: <a path under the source root where the call is the door itself>
// with "#" starting a comment line. No file is let off a rule: a call is
// made through its door, or the file is the door and the rule names it.
//
// Each call is told at its source file and line through the object's debug
// line table, so a file of a unity batch answers for its own calls; a call
// inside a library header's inline or template code is told where that code
// is called from.

#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "source_check.h"

namespace source_check {

struct SymbolRule {
    std::string name;
    std::string why;
    std::vector<std::regex> symbols;
    // A library's inline function, matched where the object calls its own
    // copy too; `word` is a name its mangled name holds, so that the
    // object's other copies (templates, mostly) are not demangled.
    struct Inline {
        std::string word;
        std::regex expression;
    };
    std::vector<Inline> inline_symbols;
    std::vector<std::string> doors;
};

// One symbol rule from its file's text; `text_rule` is the text rule of the
// same name, when there is one, whose why and doors the rule takes.
[[nodiscard]] base::Result<SymbolRule> read_symbol_rule(std::string name, std::string_view text, const Rule* text_rule);

// The symbol rules of a rules folder, each with its text rule's why and doors.
[[nodiscard]] base::Result<std::vector<SymbolRule>> read_symbol_rules(const std::filesystem::path& folder);

// A banned symbol named at a place: the source file (named from the source
// root's parent, "src/base/log.cpp") and its line, 0 when the line table
// does not tell.
struct SymbolUse {
    std::string file;
    int line = 0;
    std::string symbol;
    std::string rule;
};

// What the scan of an object folder found.
struct ObjectScan {
    std::vector<SymbolUse> uses;
    std::size_t objects = 0;
};

// Reads every object file under `objects` (tests' targets left out) and
// finds where each names a symbol of the rules. `source_root` is the
// source tree the objects were compiled from, whose parent names the files.
[[nodiscard]] base::Result<ObjectScan> scan_objects(const std::vector<SymbolRule>& rules,
                                                    const std::filesystem::path& objects,
                                                    const std::filesystem::path& source_root);

// Every complaint, one line each: a use outside its rule's doors.
std::vector<std::string> check_uses(const std::vector<SymbolRule>& rules, const ObjectScan& scan);

}  // namespace source_check
