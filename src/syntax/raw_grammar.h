#pragma once

// A TextMate grammar as written in its JSON file, before its patterns are
// compiled: the rule tree with its repositories, read once and shared by
// every compiled grammar that includes it.

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"

namespace syntax {

struct RawRule;

// Capture number and the rule that names it; kept in the order written.
using RawCaptures = std::vector<std::pair<std::size_t, const RawRule*>>;
using RawRepository = std::unordered_map<std::string, const RawRule*>;

struct RawRule {
    std::optional<std::string> name;
    std::optional<std::string> content_name;
    std::optional<std::string> match;
    std::optional<std::string> begin;
    std::optional<std::string> end;
    std::optional<std::string> while_pattern;
    std::optional<std::string> include;
    std::optional<std::vector<const RawRule*>> patterns;
    // An empty object still counts as given: "beginCaptures": {} hides
    // "captures".
    std::optional<RawCaptures> captures;
    std::optional<RawCaptures> begin_captures;
    std::optional<RawCaptures> end_captures;
    std::optional<RawCaptures> while_captures;
    std::optional<RawRepository> repository;
    bool apply_end_pattern_last = false;
};

struct RawGrammar {
    std::string scope_name;
    // The top rule: the grammar's patterns and repository, named by its scope.
    const RawRule* root = nullptr;
    // Selector and rule of each injection the grammar carries itself, in the
    // order written.
    std::vector<std::pair<std::string, const RawRule*>> injections;
    std::optional<std::string> injection_selector;
    // Owns every rule above; a deque keeps their addresses.
    std::deque<RawRule> rules;
};

// Reads a grammar's JSON text. Errors name the member at fault by its path,
// for example "repository.strings.patterns[2].begin".
[[nodiscard]] base::Result<std::shared_ptr<const RawGrammar>> parse_raw_grammar(std::string_view json_text);

}  // namespace syntax
