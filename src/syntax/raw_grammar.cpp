/*
 * Turns a grammar's JSON text into a tree of raw rules, checking the kind of the members it uses
 * and skipping those it does not know. parse_raw_grammar makes the root rule, then hands patterns,
 * repository and injections to a Reader, whose rule method and list readers call each other down
 * the tree. Every rule is stored in the grammar's one deque and the links between rules are plain
 * pointers into it, so they hold only while the grammar lives. Includes are kept as text, not
 * resolved.
 */
#include "syntax/raw_grammar.h"

#include <charconv>

#include <fmt/format.h>

#include "base/json.h"
#include "syntax/error.h"

namespace syntax {

namespace {

base::Error bad(std::string message) { return base::Error(SyntaxErrorKind::BadGrammar, std::move(message)); }

// Builds the place that errors name: "repository.strings" and "begin" give
// "repository.strings.begin". Array elements get their "[2]" from the list readers instead.
std::string member_path(const std::string& parent, std::string_view key) {
    return parent.empty() ? std::string(key) : fmt::format("{}.{}", parent, key);
}

class Reader {
public:
    explicit Reader(RawGrammar& grammar) : m_grammar(grammar) {}

    // The depth counts rules, not JSON levels; the list readers add one for each child. A rule at
    // depth 256 is still read, one at 257 is refused.
    base::Result<const RawRule*> rule(const base::Json& value, const std::string& path, int depth) {
        if (!value.is_object())
            return std::unexpected(bad(fmt::format("The grammar's rule at {} is not an object.", path)));
        // The JSON reader bounds the nesting already; this keeps the walk's
        // own recursion bounded in the same way.
        if (depth > 256) return std::unexpected(bad(fmt::format("The grammar nests too deeply at {}.", path)));
        // Stored before its children are read, so a parent stands ahead of them in the deque. The
        // reference survives their own emplace_back calls because a deque does not move its
        // elements when it grows at an end; with a vector it would dangle.
        RawRule& out = m_grammar.rules.emplace_back();
        for (const auto& [key, member] : value.items()) {
            const std::string at = member_path(path, key);
            if (key == "name") {
                QM_TRY(read_text(member, at, out.name));
            } else if (key == "contentName") {
                QM_TRY(read_text(member, at, out.content_name));
            } else if (key == "match") {
                QM_TRY(read_text(member, at, out.match));
            } else if (key == "begin") {
                QM_TRY(read_text(member, at, out.begin));
            } else if (key == "end") {
                QM_TRY(read_text(member, at, out.end));
            } else if (key == "while") {
                QM_TRY(read_text(member, at, out.while_pattern));
            } else if (key == "include") {
                QM_TRY(read_text(member, at, out.include));
            } else if (key == "patterns") {
                QM_TRY(read_patterns(member, at, depth, out.patterns));
            } else if (key == "captures") {
                QM_TRY(read_captures(member, at, depth, out.captures));
            } else if (key == "beginCaptures") {
                QM_TRY(read_captures(member, at, depth, out.begin_captures));
            } else if (key == "endCaptures") {
                QM_TRY(read_captures(member, at, depth, out.end_captures));
            } else if (key == "whileCaptures") {
                QM_TRY(read_captures(member, at, depth, out.while_captures));
            } else if (key == "repository") {
                QM_TRY(read_repository(member, at, depth, out.repository));
            } else if (key == "applyEndPatternLast") {
                // Written as true or as 1 by grammars converted from plists.
                if (member.is_boolean()) {
                    out.apply_end_pattern_last = member.get<bool>();
                } else if (member.is_number()) {
                    out.apply_end_pattern_last = member.get<double>() != 0;
                } else if (!member.is_null()) {
                    return std::unexpected(bad(fmt::format("The grammar's {} is neither a boolean nor a number.", at)));
                }
            }
            // Other members (comments, "disabled", file types ...) carry no rule.
        }
        return &out;
    }

    base::Result<void> read_patterns(const base::Json& value, const std::string& at, int depth,
                                     std::optional<std::vector<const RawRule*>>& out) {
        if (!value.is_array()) return std::unexpected(bad(fmt::format("The grammar's {} is not an array.", at)));
        std::vector<const RawRule*> patterns;
        patterns.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) {
            auto rule = QM_TRY(this->rule(value[i], fmt::format("{}[{}]", at, i), depth + 1));
            patterns.push_back(rule);
        }
        // Handed over only once the whole list is read. An empty array still sets the optional, to
        // an empty list, which differs from a rule that has no patterns member.
        out = std::move(patterns);
        return {};
    }

    // Takes both shapes of captures: an object keyed by group number, or an array whose positions
    // are the numbers, so that its first rule belongs to group 0.
    base::Result<void> read_captures(const base::Json& value, const std::string& at, int depth,
                                     std::optional<RawCaptures>& out) {
        RawCaptures captures;
        if (value.is_object()) {
            for (const auto& [key, member] : value.items()) {
                std::size_t index = 0;
                // The end must reach the end of the key: "12" gives 12, while "1a" stops after the
                // 1 and is skipped. Numbers over 1000, or too large for the index, are skipped as
                // well. The rule under a skipped key is not read, so a mistake inside it raises no
                // error.
                const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), index);
                // A key that is no group number names nothing a match can give.
                if (ec != std::errc{} || end != key.data() + key.size() || index > 1000) continue;
                auto rule = QM_TRY(this->rule(member, member_path(at, key), depth + 1));
                captures.emplace_back(index, rule);
            }
        } else if (value.is_array()) {
            for (std::size_t i = 0; i < value.size() && i <= 1000; ++i) {
                auto rule = QM_TRY(this->rule(value[i], fmt::format("{}[{}]", at, i), depth + 1));
                captures.emplace_back(i, rule);
            }
        } else {
            return std::unexpected(bad(fmt::format("The grammar's {} is not an object.", at)));
        }
        out = std::move(captures);
        return {};
    }

    base::Result<void> read_repository(const base::Json& value, const std::string& at, int depth,
                                       std::optional<RawRepository>& out) {
        if (!value.is_object()) return std::unexpected(bad(fmt::format("The grammar's {} is not an object.", at)));
        RawRepository repository;
        for (const auto& [key, member] : value.items()) {
            auto rule = QM_TRY(this->rule(member, member_path(at, key), depth + 1));
            repository[key] = rule;
        }
        out = std::move(repository);
        return {};
    }

private:
    static base::Result<void> read_text(const base::Json& value, const std::string& at,
                                        std::optional<std::string>& out) {
        // A null leaves the member unset, as if it were not written. The list readers have no such
        // case and refuse null.
        if (value.is_null()) return {};
        if (!value.is_string()) return std::unexpected(bad(fmt::format("The grammar's {} is not a text.", at)));
        out = value.get<std::string>();
        return {};
    }

    RawGrammar& m_grammar;
};

}  // namespace

base::Result<std::shared_ptr<const RawGrammar>> parse_raw_grammar(std::string_view json_text) {
    // A level of rules takes two levels of JSON, the rule's object and the array or object that
    // holds it, so 512 here corresponds to about 256 levels of rules.
    auto json = base::parse_json(json_text, {.max_depth = 512});
    if (!json) return std::unexpected(bad("The grammar is not valid JSON.").with_cause(json.error()));
    if (!json->is_object()) return std::unexpected(bad("The grammar is not a JSON object."));
    auto grammar = std::make_shared<RawGrammar>();
    // Read ahead of the loop because the root rule takes its name from it, wherever the member
    // stands in the text.
    const auto scope = json->find("scopeName");
    if (scope == json->end() || !scope->is_string() || scope->get<std::string>().empty())
        return std::unexpected(bad("The grammar has no scope name."));
    grammar->scope_name = scope->get<std::string>();

    Reader reader(*grammar);
    RawRule& root = grammar->rules.emplace_back();
    root.name = grammar->scope_name;
    // Set even when the text has no patterns, so the root always has a list, perhaps an empty one.
    root.patterns.emplace();
    for (const auto& [key, member] : json->items()) {
        if (key == "patterns") {
            QM_TRY(reader.read_patterns(member, key, 0, root.patterns));
        } else if (key == "repository") {
            QM_TRY(reader.read_repository(member, key, 0, root.repository));
        } else if (key == "injections") {
            if (!member.is_object()) return std::unexpected(bad("The grammar's injections are not an object."));
            for (const auto& [selector, rule_json] : member.items()) {
                // Starts at depth 1, like a rule directly in the top patterns or repository, which
                // are read with depth 0 and add one.
                auto rule = QM_TRY(reader.rule(rule_json, member_path("injections", selector), 1));
                grammar->injections.emplace_back(selector, rule);
            }
        } else if (key == "injectionSelector") {
            if (!member.is_string()) return std::unexpected(bad("The grammar's injection selector is not a text."));
            grammar->injection_selector = member.get<std::string>();
        }
    }
    // Points into the grammar's own deque, so the grammar must not be copied from here on. The
    // return moves only the shared pointer, and the links keep their targets.
    grammar->root = &root;
    return std::shared_ptr<const RawGrammar>(std::move(grammar));
}

}  // namespace syntax
