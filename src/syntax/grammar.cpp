/*
 * Compiles a raw grammar into numbered rules and cuts lines into scoped tokens with them.
 * Constructing a Compiled compiles the rules reachable from the root and its injections, loading
 * included grammars on the way; scanners and regexes are built when a line first needs them. Each
 * line starts from the state the line before it returned, so lines go in document order. On a
 * line, open while rules are checked first; then a loop takes the earliest match, pushes or pops a
 * rule and records token ends. States are shared immutable chains, while scanners, regex caches
 * and counters belong to the grammar under one mutex.
 */
#include "syntax/grammar.h"

#include <array>
#include <cctype>
#include <climits>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/utf8.h"
#include "syntax/raw_store.h"
#include "syntax/regex.h"
#include "syntax/selector.h"

namespace syntax {

namespace detail {

using RuleId = int;
// The scanner's names for the end and while patterns of the open rule.
constexpr RuleId end_rule_id = -1;
// Both are negative so that they cannot collide with compiled rules, whose ids start at 1. Neither
// may be used to index m_rules.
constexpr RuleId while_rule_id = -2;

// One open rule, linked to the rule that encloses it. Nodes are shared between the states of many
// lines, so a node is not changed once it is on a stack; with_content_scopes and with_end_rule
// make altered copies instead.
struct StateNode {
    // Mutable only so that the destructor can detach it from a node it holds as const.
    mutable std::shared_ptr<const StateNode> parent;
    // The compiled grammar whose rule numbers these are.
    const void* owner = nullptr;
    // An index into the owner's m_rules; the number means nothing to another Compiled.
    RuleId rule = 0;
    // Where the rule was entered and where its \G stands; meaningful only
    // on the line `line` (a later line sees -1 for both).
    int enter_pos = -1;
    int anchor_pos = -1;
    // Compared with Compiled::m_line by enter_pos() and anchor_pos(), so old positions lapse
    // without anyone visiting the nodes to reset them.
    std::uint64_t line = 0;
    // Set when the begin match took in the line's final "\n"; the next line then lets \G hold at
    // position 0.
    bool begin_captured_eol = false;
    // The end (or while) pattern with its back-references filled in.
    std::shared_ptr<const std::string> end_rule;
    // Scopes of the whole rule, its begin and end text included; content_scopes adds contentName
    // and covers what lies between them.
    ScopeStack name_scopes;
    ScopeStack content_scopes;
    std::uint32_t depth = 1;

    // Frees the chain in a loop. Left to the default, each node would destroy its parent from
    // inside its own destructor, and a deeply nested state could exhaust the call stack. The walk
    // stops at the first node that something else still holds.
    ~StateNode() {
        auto next = std::move(parent);
        while (next && next.use_count() == 1) next = std::move(next->parent);
    }
};

using StatePtr = std::shared_ptr<const StateNode>;

namespace {

// Byte offsets into the searched text, end exclusive. A group that took no part in the match has
// start -1 and counts as length 0.
struct Capture {
    int start = -1;
    int end = -1;
    int length() const { return start < 0 ? 0 : end - start; }
};
using Captures = std::vector<Capture>;

// A rule's "name" or "contentName": fixed scope names, or a text with
// $1 / ${1:/downcase} that takes them from the match.
struct NameTemplate {
    bool present = false;
    bool dynamic = false;
    std::string text;
    std::vector<std::shared_ptr<const std::string>> parts;

    // Splits a fixed name once, at compile time, so that push_onto can share the same strings for
    // every token. A name with references has to wait for a match.
    void set(const std::optional<std::string>& value) {
        if (!value) return;
        present = true;
        text = *value;
        dynamic = has_capture_reference(text);
        if (!dynamic) parts = split(text);
    }

    static bool has_capture_reference(std::string_view text) {
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            if (text[i] != '$') continue;
            if (std::isdigit(static_cast<unsigned char>(text[i + 1]))) return true;
            if (text[i + 1] == '{' && i + 2 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 2])))
                return true;
        }
        return false;
    }

    // Cuts at spaces and drops empty pieces, so "meta.tag  string" gives two scopes, "meta.tag"
    // and "string".
    static std::vector<std::shared_ptr<const std::string>> split(std::string_view text) {
        std::vector<std::shared_ptr<const std::string>> out;
        std::size_t at = 0;
        while (at <= text.size()) {
            const auto space = text.find(' ', at);
            const auto piece = text.substr(at, space == std::string_view::npos ? std::string_view::npos : space - at);
            if (!piece.empty()) out.push_back(std::make_shared<const std::string>(piece));
            if (space == std::string_view::npos) break;
            at = space + 1;
        }
        return out;
    }

    // Replaces the references in the name by captured text: "tag.${1:/downcase}" with "DIV"
    // captured gives "tag.div". A braced reference without one of the two commands, or an index
    // beyond the captures, is copied out as written.
    std::string resolve(std::string_view line, const Captures& captures) const {
        std::string out;
        std::size_t i = 0;
        while (i < text.size()) {
            if (text[i] == '$' && i + 1 < text.size()) {
                std::size_t j = i + 1;
                bool braced = false;
                std::string_view command;
                if (text[j] == '{') {
                    braced = true;
                    ++j;
                }
                std::size_t digits = j;
                while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
                bool ok = digits > j;
                std::size_t after = digits;
                if (ok && braced) {
                    const std::string_view rest = std::string_view(text).substr(digits);
                    if (rest.starts_with(":/downcase}")) {
                        command = "downcase";
                        // 11 is the length of ":/downcase}"; below, 9 is that of ":/upcase}".
                        after = digits + 11;
                    } else if (rest.starts_with(":/upcase}")) {
                        command = "upcase";
                        after = digits + 9;
                    } else {
                        ok = false;
                    }
                }
                if (ok) {
                    std::size_t index = 0;
                    // Stops reading digits once the index reaches 100000, so a long run of digits
                    // cannot overflow; such an index stays far too large for any real capture
                    // list.
                    for (std::size_t k = j; k < digits && index < 100000; ++k) index = index * 10 + (text[k] - '0');
                    if (index < captures.size()) {
                        const Capture c = captures[index];
                        // A group that did not take part yields an empty string. Leading dots are
                        // then stripped, so "entity.$1" with ".foo" captured becomes "entity.foo"
                        // and not "entity..foo".
                        std::string_view value =
                            c.start < 0 ? std::string_view() : line.substr(c.start, c.end - c.start);
                        while (value.starts_with('.')) value.remove_prefix(1);
                        std::string piece(value);
                        if (command == "downcase")
                            for (auto& ch : piece) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                        if (command == "upcase")
                            for (auto& ch : piece) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                        out += piece;
                        i = after;
                        continue;
                    }
                    out.append(text, i, after - i);
                    i = after;
                    continue;
                }
            }
            out += text[i++];
        }
        return out;
    }

    ScopeStack push_onto(ScopeStack base, std::string_view line, const Captures& captures) const {
        if (!present) return base;
        if (!dynamic) {
            for (const auto& part : parts) base = base.push(part);
            return base;
        }
        // The split comes after the references are filled in, so captured text that contains a
        // space adds more than one scope.
        for (auto& part : split(resolve(line, captures))) base = base.push(std::move(part));
        return base;
    }
};

// A pattern as the grammar wrote it, with \z turned into what it means on
// a line that ends in "\n", and what the tokenizer needs to know about it.
struct RegexSource {
    std::string source;
    bool has_anchor = false;
    bool has_back_references = false;

    // Reads escapes as pairs, so that in \\A the second backslash belongs to the first and the A
    // is an ordinary letter, not an anchor.
    static RegexSource make(std::string_view pattern) {
        RegexSource out;
        out.source.reserve(pattern.size());
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            const char c = pattern[i];
            if (c == '\\' && i + 1 < pattern.size()) {
                const char next = pattern[i + 1];
                if (next == 'z') {
                    // On "ab\n" this fails at 2, where "\n" follows, and at 3, where "\n"
                    // precedes. It can hold when a capture's text, cut off before the newline, is
                    // tokenized by itself: at 2 in "ab".
                    out.source += "$(?!\\n)(?<!\\n)";
                } else {
                    if (next == 'A' || next == 'G') out.has_anchor = true;
                    if (std::isdigit(static_cast<unsigned char>(next))) out.has_back_references = true;
                    out.source += c;
                    out.source += next;
                }
                ++i;
                continue;
            }
            out.source += c;
        }
        return out;
    }

    // \A holds only on a document's first line and \G only where the last
    // match ended; where they cannot hold they become a character that no
    // line contains.
    std::string variant(bool allow_a, bool allow_g) const {
        if (!has_anchor) return source;
        std::string out;
        out.reserve(source.size());
        for (std::size_t i = 0; i < source.size(); ++i) {
            const char c = source[i];
            if (c == '\\' && i + 1 < source.size()) {
                const char next = source[i + 1];
                if ((next == 'A' && !allow_a) || (next == 'G' && !allow_g)) {
                    out += "\xEF\xBF\xBF";
                } else {
                    out += c;
                    out += next;
                }
                ++i;
                continue;
            }
            out += c;
        }
        return out;
    }

    // The end pattern with \1 ... replaced by what the begin match captured,
    // escaped so that it matches literally.
    std::string resolve_back_references(std::string_view line, const Captures& captures) const {
        // For the end pattern ^\1$ and a begin match that captured "a.b" in group 1, the result is
        // ^a\.b$. A group that did not take part, or does not exist, leaves nothing in its place.
        std::string out;
        for (std::size_t i = 0; i < source.size(); ++i) {
            const char c = source[i];
            if (c == '\\' && i + 1 < source.size() && std::isdigit(static_cast<unsigned char>(source[i + 1]))) {
                std::size_t j = i + 1;
                std::size_t index = 0;
                // All digits belong to one reference, so \12 means group 12 and never group 1
                // followed by "2". The limit keeps the index from overflowing while the remaining
                // digits are still consumed.
                while (j < source.size() && std::isdigit(static_cast<unsigned char>(source[j]))) {
                    if (index < 100000) index = index * 10 + (source[j] - '0');
                    ++j;
                }
                if (index < captures.size() && captures[index].start >= 0) {
                    const auto value = line.substr(captures[index].start, captures[index].length());
                    for (const char v : value) {
                        if (std::string_view("-\\{}*+?|^$.,[]()# \t\n\r\f\v").find(v) != std::string_view::npos)
                            out += '\\';
                        out += v;
                    }
                }
                // The loop's own ++i then lands on the first character after the digits.
                i = j - 1;
                continue;
            }
            // Other escapes are copied as a pair, which keeps the 1 in \\1 from being taken for a
            // reference.
            if (c == '\\' && i + 1 < source.size()) {
                out += c;
                out += source[++i];
                continue;
            }
            out += c;
        }
        return out;
    }
};

struct CaptureRule {
    NameTemplate name;
    NameTemplate content_name;
    // The rule that tokenizes the captured text again; 0 for none.
    RuleId retokenize = 0;
};
using CaptureList = std::vector<std::unique_ptr<CaptureRule>>;

// One compiled pattern, shared by every scanner that uses the same source,
// with the last search it made: a later search of the same text from a
// position no further than that match gives the same match.
struct CachedRegex {
    std::unique_ptr<Regex> regex;  // none when it did not compile: never matches
    // Where \G holds depends on the position the search began at, so find() never reuses such a
    // result. A variant whose \G was replaced does not set this.
    bool has_g_anchor = false;
    // Keeps the groups of the last search. find() reads the winner's groups from here even when it
    // reused a cached start and ran no search.
    MatchRegion region;
    // The number of the tokenize_string call that searched last. Numbers start at 1, so 0 matches
    // no call. A nested call takes a number of its own, which invalidates the entries it touches
    // for the outer text.
    std::uint64_t search = 0;
    int searched_from = -1;
    int match_start = -1;  // -1: no match after searched_from
};

// Patterns in order of precedence: when two match at the same place, the earlier entry wins. The
// regexes are owned by m_regexes, which outlives every scanner.
struct Scanner {
    std::vector<std::pair<CachedRegex*, RuleId>> entries;
};

struct Match {
    RuleId rule = 0;
    Captures captures;
};

// compile() picks the kind from the members present: a "match" decides first, then the lack of a
// "begin" makes IncludeOnly, and a "while" turns BeginEnd into BeginWhile.
enum class RuleKind { Match, IncludeOnly, BeginEnd, BeginWhile };

// The scanners of one rule, one for each way \A and \G may hold.
struct ScannerSet {
    bool built = false;
    // The filled-in end text the scanners were built from; a different text forces a rebuild.
    std::string end_source;
    bool has_anchor = false;
    // Kept in their unvaried form, so that each variant can be derived from them when it is first
    // asked for.
    std::vector<std::pair<RegexSource, int>> sources;
    std::array<std::unique_ptr<Scanner>, 4> variants;
};

struct Rule {
    RuleKind kind = RuleKind::IncludeOnly;
    RuleId id = 0;
    NameTemplate name;
    NameTemplate content_name;
    RegexSource match;  // the match, or the begin pattern
    RegexSource end;    // the end, or the while pattern
    CaptureList captures;
    CaptureList end_captures;  // end or while captures
    std::vector<RuleId> patterns;
    // Set when an include could not be resolved. Together with an empty pattern list it lets
    // compile_patterns drop the rule from those that include it.
    bool has_missing_patterns = false;
    bool apply_end_pattern_last = false;
    ScannerSet scanners;
    ScannerSet while_scanners;
};

struct Injection {
    ScopeSelector selector;
    RuleId rule;
};

// A link in the chain of repositories visible to a rule, innermost first. Links live on the call
// stack of compile() and point at one another, so none may be kept after compilation.
struct RepoScope {
    const RawGrammar* grammar;
    const RawRepository* repository;
    const RepoScope* parent;
};

// Collects tokens as a gapless run: callers give only the end of each stretch, and its start is
// the previous end. After produce(a, 3), produce(b, 3) and produce(c, 5), the list holds a from 0
// and c from 3.
class Tokens {
public:
    void produce(const ScopeStack& scopes, int end) {
        // An end at or before the last one is ignored. This drops empty tokens, makes repeated
        // calls harmless and keeps the starts strictly increasing.
        if (m_last_end >= end) return;
        m_starts.push_back({m_last_end, scopes});
        m_last_end = end;
    }
    std::vector<std::pair<int, ScopeStack>>& starts() { return m_starts; }

private:
    int m_last_end = 0;
    std::vector<std::pair<int, ScopeStack>> m_starts;
};

// Counts turns of the loop in tokenize_string, summed over one line and the captures tokenized
// again within it.
constexpr std::size_t max_scanner_steps_per_line = 200000;
constexpr int max_capture_nesting = 32;

}  // namespace

class Compiled {
public:
    Compiled(std::shared_ptr<RawStore> store, std::shared_ptr<const RawGrammar> root)
        : m_store(std::move(store)), m_root(std::move(root)) {
        // A null slot takes index 0, so real ids start at 1 and compile_patterns can use 0 for an
        // include that was not found.
        m_rules.emplace_back();  // id 0 means "no rule"
        const RepoScope scope{m_root.get(), repository_of(*m_root), nullptr};
        // Follows includes recursively, so every grammar reachable from here is loaded now and no
        // rule is compiled while tokenizing.
        m_root_rule = compile(m_root->root, scope);
        for (const auto& [selector, raw] : m_root->injections) {
            const RuleId rule = compile(raw, scope);
            // One selector text may yield several matchers; each becomes its own injection with
            // the same rule.
            for (auto& matcher : parse_injection_selector(selector)) m_injections.push_back({matcher, rule});
        }
    }

    // Tokenizes one line, given without its newline, and returns its tokens with the state for the
    // next line. The mutex is held throughout, since scanners, cached matches and the text buffer
    // all change on the way.
    LineTokens tokenize_line(std::string_view line, const StateStack& previous, const StatePtr& previous_top) {
        std::lock_guard lock(m_mutex);
        // A fresh number for each call makes the positions stored in nodes of earlier lines read
        // as -1.
        m_line = ++m_line_counter;
        // A state of another grammar names rules this one does not have.
        const bool first_line = previous.is_initial() || previous_top->owner != this;
        StatePtr stack = previous_top;
        if (first_line) {
            auto root = std::make_shared<StateNode>();
            root->owner = this;
            root->rule = m_root_rule;
            root->line = m_line;
            root->name_scopes = root->content_scopes = ScopeStack().push(m_root->scope_name);
            stack = std::move(root);
        }
        m_text.assign(line);
        if (!base::is_valid_utf8(m_text)) {
            for (std::size_t i = 0; i < m_text.size();) {
                const auto n = base::utf8_sequence_length(m_text, i);
                if (n == 0) {
                    // One byte is exchanged for one byte, so offsets into m_text stay valid for
                    // the caller's line.
                    m_text[i++] = '?';
                } else {
                    i += n;
                }
            }
        }
        // Patterns may match the newline, so it is part of the searched text. It is cut from the
        // tokens again below.
        m_text += '\n';
        m_steps = 0;
        Tokens tokens;
        stack = tokenize_string(m_text, first_line, 0, std::move(stack), tokens, true);

        auto& starts = tokens.starts();
        const int line_length = static_cast<int>(m_text.size());
        // Drops a token that covers the added newline and nothing else. For "ab" the text has
        // length 3, and a token starting at 2 is removed. Starts increase strictly, so there can
        // be no second one.
        if (!starts.empty() && starts.back().first == line_length - 1) starts.pop_back();
        LineTokens out;
        if (starts.empty()) {
            // Reached for an empty line, whose only token began at the newline: the caller still
            // gets one token, from 0 to 0.
            out.tokens.push_back({0, static_cast<std::uint32_t>(line.size()), stack->content_scopes});
        } else {
            out.tokens.reserve(starts.size());
            for (std::size_t i = 0; i < starts.size(); ++i) {
                const int end = i + 1 < starts.size() ? starts[i + 1].first : line_length;
                out.tokens.push_back({static_cast<std::uint32_t>(starts[i].first),
                                      static_cast<std::uint32_t>(std::min<int>(end, static_cast<int>(line.size()))),
                                      std::move(starts[i].second)});
            }
        }
        out.end_state = StateStack(std::move(stack));
        return out;
    }

private:
    static const RawRepository* repository_of(const RawGrammar& grammar) {
        return grammar.root->repository ? &*grammar.root->repository : nullptr;
    }

    // --- Compiling rules -------------------------------------------------

    RuleId compile(const RawRule* raw, const RepoScope& scope) {
        // Rules are known by the address of their raw form, so each is compiled once, in the scope
        // that reached it first. The raw grammars must therefore stay alive and in place; m_root
        // and m_external hold them.
        if (const auto known = m_rule_of.find(raw); known != m_rule_of.end()) return known->second;
        const RuleId id = static_cast<RuleId>(m_rules.size());
        m_rules.push_back(std::make_unique<Rule>());
        // The id is registered before the rule's parts are compiled, so a rule that includes
        // itself finds its own id here instead of recursing forever.
        m_rule_of.emplace(raw, id);
        // Built apart from the entry just added and stored at the end, because nested calls grow
        // m_rules and leave the entry looking empty to a cycle meanwhile.
        auto rule = std::make_unique<Rule>();
        rule->id = id;
        rule->name.set(raw->name);
        rule->content_name.set(raw->content_name);
        if (raw->match) {
            rule->kind = RuleKind::Match;
            rule->match = RegexSource::make(*raw->match);
            rule->captures = compile_captures(raw->captures, scope);
        } else if (!raw->begin) {
            rule->kind = RuleKind::IncludeOnly;
            std::optional<RepoScope> inner;
            const RepoScope* used = &scope;
            if (raw->repository) {
                // The rule's own repository is searched before the enclosing ones, and so can
                // shadow their names.
                inner = RepoScope{scope.grammar, &*raw->repository, &scope};
                used = &*inner;
            }
            if (raw->patterns) {
                rule->patterns = compile_patterns(*raw->patterns, *used, rule->has_missing_patterns);
            } else if (raw->include) {
                // This local rule only carries the include into compile_patterns, which compiles
                // the target and not the carrier. Its address thus never gets into m_rule_of,
                // where it would dangle.
                RawRule include_only;
                include_only.include = raw->include;
                rule->patterns = compile_patterns({&include_only}, *used, rule->has_missing_patterns);
            }
        } else {
            rule->kind = raw->while_pattern ? RuleKind::BeginWhile : RuleKind::BeginEnd;
            rule->match = RegexSource::make(*raw->begin);
            const auto& end = raw->while_pattern ? raw->while_pattern : raw->end;
            // Without an end pattern the rule gets the same unmatched character that variant()
            // uses, and so stays open.
            rule->end = RegexSource::make(end ? *end : std::string("\xEF\xBF\xBF"));
            // "captures" serves for both ends of the rule wherever the more specific list is
            // absent.
            rule->captures = compile_captures(raw->begin_captures ? raw->begin_captures : raw->captures, scope);
            const auto& end_captures = raw->while_pattern ? raw->while_captures : raw->end_captures;
            rule->end_captures = compile_captures(end_captures ? end_captures : raw->captures, scope);
            rule->apply_end_pattern_last = raw->apply_end_pattern_last;
            if (raw->patterns) rule->patterns = compile_patterns(*raw->patterns, scope, rule->has_missing_patterns);
        }
        m_rules[id] = std::move(rule);
        return id;
    }

    // The result is indexed by group number, with null for groups the grammar does not mention:
    // captures 1 and 3 give a list of four with 0 and 2 null.
    CaptureList compile_captures(const std::optional<RawCaptures>& raw, const RepoScope& scope) {
        CaptureList out;
        if (!raw) return out;
        std::size_t size = 0;
        for (const auto& [index, rule] : *raw) size = std::max(size, index + 1);
        out.resize(size);
        for (const auto& [index, rule] : *raw) {
            auto capture = std::make_unique<CaptureRule>();
            capture->name.set(rule->name);
            capture->content_name.set(rule->content_name);
            if (rule->patterns) capture->retokenize = compile(rule, scope);
            out[index] = std::move(capture);
        }
        return out;
    }

    const RawRule* look_up(const RepoScope& scope, std::string_view name) const {
        for (const RepoScope* at = &scope; at; at = at->parent) {
            if (!at->repository) continue;
            if (const auto found = at->repository->find(std::string(name)); found != at->repository->end())
                return found->second;
        }
        return nullptr;
    }

    // Resolves each pattern to a rule id, keeping their order, since order decides between matches
    // at the same place. Includes that lead nowhere are left out and reported through has_missing.
    std::vector<RuleId> compile_patterns(const std::vector<const RawRule*>& patterns, const RepoScope& scope,
                                         bool& has_missing) {
        std::vector<RuleId> out;
        for (const RawRule* pattern : patterns) {
            RuleId id = 0;
            if (pattern->include) {
                const std::string& include = *pattern->include;
                if (include == "$self") {
                    // $self is the root of the grammar in which the include is written, while
                    // $base, below, is the root of the grammar being compiled, even from inside an
                    // included one.
                    id = compile(scope.grammar->root, RepoScope{scope.grammar, repository_of(*scope.grammar), nullptr});
                } else if (include == "$base") {
                    id = compile(m_root->root, RepoScope{m_root.get(), repository_of(*m_root), nullptr});
                } else if (include.starts_with('#')) {
                    if (const RawRule* found = look_up(scope, std::string_view(include).substr(1)))
                        id = compile(found, scope);
                } else {
                    // "source.x#strings" splits into the scope name "source.x" and the repository
                    // entry "strings"; without a "#" the whole grammar is included.
                    const auto hash = include.find('#');
                    const std::string scope_name = include.substr(0, hash);
                    if (auto other = external(scope_name)) {
                        const RepoScope outer{other, repository_of(*other), nullptr};
                        if (hash == std::string::npos) {
                            id = compile(other->root, outer);
                        } else if (const RawRule* found = look_up(outer, include.substr(hash + 1))) {
                            id = compile(found, outer);
                        }
                    }
                }
            } else {
                id = compile(pattern, scope);
            }
            if (id == 0) {
                has_missing = true;
                continue;
            }
            const Rule* rule = m_rules[id].get();
            // A rule still being compiled (a cycle) has no patterns yet and
            // is kept; one that found none of its own includes is dropped.
            if (rule && rule->kind != RuleKind::Match && rule->has_missing_patterns && rule->patterns.empty()) continue;
            out.push_back(id);
        }
        return out;
    }

    // Finds a grammar by scope name. A failed load is stored as null as well, so the store is
    // asked and the message logged only once for each name.
    const RawGrammar* external(const std::string& scope_name) {
        if (scope_name == m_root->scope_name) return m_root.get();
        if (const auto known = m_external.find(scope_name); known != m_external.end()) return known->second.get();
        auto loaded = m_store->get(scope_name);
        std::shared_ptr<const RawGrammar> grammar;
        if (loaded) {
            grammar = *loaded;
        } else {
            QM_DEBUG("{} includes {}, which is not available: {}", m_root->scope_name, scope_name,
                     loaded.error().message());
        }
        return m_external.emplace(scope_name, std::move(grammar)).first->second.get();
    }

    // --- Scanners ----------------------------------------------------------

    void collect(RuleId id, std::vector<std::pair<RegexSource, RuleId>>& out, std::unordered_set<RuleId>& seen) {
        const Rule& rule = *m_rules[id];
        switch (rule.kind) {
            case RuleKind::Match:
            case RuleKind::BeginEnd:
            case RuleKind::BeginWhile:
                out.emplace_back(rule.match, id);
                break;
            case RuleKind::IncludeOnly:
                // Include-only rules may contain each other; visiting each once ends the
                // recursion. Other rules contribute just their own match or begin pattern, as
                // their inner patterns apply only after they are entered.
                if (!seen.insert(id).second) return;
                for (const RuleId p : rule.patterns) collect(p, out, seen);
                break;
        }
    }

    // Returns the one CachedRegex for this source. The map holds it by pointer, so its address
    // survives growth of the map. A pattern that fails to compile keeps an empty slot and is
    // reported once.
    CachedRegex* regex_for(const std::string& source) {
        auto& slot = m_regexes[source];
        if (!slot) {
            slot = std::make_unique<CachedRegex>();
            auto compiled = Regex::compile(source);
            if (compiled) {
                slot->regex = std::move(*compiled);
            } else {
                QM_WARN("A pattern of the grammar {} is skipped: {} The pattern: {}", m_root->scope_name,
                        compiled.error().message(), source);
            }
            for (std::size_t i = 0; i + 1 < source.size(); ++i) {
                if (source[i] != '\\') continue;
                if (source[i + 1] == 'G') slot->has_g_anchor = true;
                // Skips the escaped character, so the G in \\G does not count as an anchor.
                ++i;
            }
        }
        return slot.get();
    }

    // The scanner of an open rule: its patterns, and its end pattern first
    // or last; `end_source` is the end with its back-references filled in.
    Scanner& scanner_for(Rule& rule, const std::string* end_source, bool allow_a, bool allow_g) {
        ScannerSet& set = rule.scanners;
        const bool with_end = rule.kind == RuleKind::BeginEnd;
        const std::string* end = with_end && rule.end.has_back_references ? end_source : nullptr;
        // A rule whose end depends on the begin match keeps scanners only for the end text used
        // last. Another text rebuilds the set, though patterns seen before still come ready from
        // m_regexes.
        if (!set.built || (end && set.end_source != *end)) {
            set = ScannerSet{};
            set.built = true;
            if (end) set.end_source = *end;
            std::unordered_set<RuleId> seen;
            for (const RuleId p : rule.patterns) collect(p, set.sources, seen);
            // A match rule has no patterns to descend into, so when it is used as an injection or
            // for a capture its own pattern is what gets searched.
            if (rule.kind == RuleKind::Match) set.sources.emplace_back(rule.match, rule.id);
            if (with_end) {
                RegexSource end_regex = end ? RegexSource::make(*end) : rule.end;
                if (rule.apply_end_pattern_last) {
                    set.sources.emplace_back(std::move(end_regex), end_rule_id);
                } else {
                    // Placed first, the end wins over an inner pattern that matches at the same
                    // position; with apply_end_pattern_last the inner pattern wins.
                    set.sources.insert(set.sources.begin(), {std::move(end_regex), end_rule_id});
                }
            }
            for (const auto& [source, id] : set.sources) set.has_anchor = set.has_anchor || source.has_anchor;
        }
        return variant_of(set, allow_a, allow_g);
    }

    Scanner& variant_of(ScannerSet& set, bool allow_a, bool allow_g) {
        // Two bits choose the variant: \A allowed adds 2 and \G allowed adds 1, so \G alone is 1
        // and both are 3. Without anchors all variants would be equal, and 0 serves for each.
        const std::size_t index = set.has_anchor ? (allow_a ? 2 : 0) + (allow_g ? 1 : 0) : 0;
        if (!set.variants[index]) {
            auto scanner = std::make_unique<Scanner>();
            scanner->entries.reserve(set.sources.size());
            for (const auto& [source, id] : set.sources)
                scanner->entries.emplace_back(regex_for(source.variant(allow_a, allow_g)), id);
            set.variants[index] = std::move(scanner);
        }
        return *set.variants[index];
    }

    Scanner& while_scanner_for(Rule& rule, const std::string* end_source, bool allow_a, bool allow_g) {
        ScannerSet& set = rule.while_scanners;
        // As in scanner_for, the filled-in text matters only when the pattern has back-references;
        // otherwise the pattern is used as written.
        const std::string* end = rule.end.has_back_references ? end_source : nullptr;
        if (!set.built || (end && set.end_source != *end)) {
            set = ScannerSet{};
            set.built = true;
            if (end) set.end_source = *end;
            set.sources.emplace_back(end ? RegexSource::make(*end) : rule.end, while_rule_id);
            set.has_anchor = set.sources.front().first.has_anchor;
        }
        return variant_of(set, allow_a, allow_g);
    }

    // Returns the leftmost match at or after pos, with ties going to the earlier entry. All calls
    // with the same search number must pass the same text, or cached offsets would be applied to
    // the wrong string.
    std::optional<Match> find(Scanner& scanner, std::string_view text, std::uint64_t search, int pos) {
        CachedRegex* best = nullptr;
        RuleId best_rule = 0;
        int best_start = INT_MAX;
        for (auto& [cached, rule] : scanner.entries) {
            if (!cached->regex) continue;
            int start;
            // After a search from 3 that matched at 8, a request from 5 reuses the 8, while one
            // from 9 searches again. A search that found nothing answers for every later position.
            if (!cached->has_g_anchor && cached->search == search && cached->searched_from <= pos &&
                (cached->match_start < 0 || cached->match_start >= pos)) {
                start = cached->match_start;
            } else {
                const bool found = cached->regex->search(text, static_cast<std::size_t>(pos), cached->region);
                cached->search = search;
                cached->searched_from = pos;
                cached->match_start = found ? cached->region.begin(0) : -1;
                start = cached->match_start;
            }
            if (start < 0) continue;
            if (start < best_start) {
                best_start = start;
                best = cached;
                best_rule = rule;
                // Nothing can start before pos, and a later entry loses a tie, so the rest need
                // not be searched.
                if (start == pos) break;
            }
        }
        if (!best) return std::nullopt;
        Match match;
        match.rule = best_rule;
        const int count = best->region.count();
        match.captures.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) match.captures[i] = {best->region.begin(i), best->region.end(i)};
        return match;
    }

    // --- Tokenizing --------------------------------------------------------

    int enter_pos(const StateNode& node) const { return node.line == m_line ? node.enter_pos : -1; }
    int anchor_pos(const StateNode& node) const { return node.line == m_line ? node.anchor_pos : -1; }

    StatePtr push(const StatePtr& parent, RuleId rule, int enter, int anchor, bool captured_eol,
                  std::shared_ptr<const std::string> end_rule, ScopeStack name_scopes, ScopeStack content_scopes) {
        auto node = std::make_shared<StateNode>();
        node->parent = parent;
        node->owner = this;
        node->rule = rule;
        node->enter_pos = enter;
        node->anchor_pos = anchor;
        node->line = m_line;
        node->begin_captured_eol = captured_eol;
        node->end_rule = std::move(end_rule);
        node->name_scopes = std::move(name_scopes);
        node->content_scopes = std::move(content_scopes);
        node->depth = parent ? parent->depth + 1 : 1;
        return node;
    }

    // Returns the node itself when nothing would change, so equal states keep sharing their chain.
    StatePtr with_content_scopes(const StatePtr& node, ScopeStack scopes) {
        if (node->content_scopes == scopes) return node;
        auto copy = std::make_shared<StateNode>(clone(*node));
        copy->content_scopes = std::move(scopes);
        return copy;
    }

    StatePtr with_end_rule(const StatePtr& node, std::string end_rule) {
        if (node->end_rule && *node->end_rule == end_rule) return node;
        auto copy = std::make_shared<StateNode>(clone(*node));
        copy->end_rule = std::make_shared<const std::string>(std::move(end_rule));
        return copy;
    }

    StateNode clone(const StateNode& node) const {
        StateNode copy;
        copy.parent = node.parent;
        copy.owner = node.owner;
        copy.rule = node.rule;
        // Positions are read through the accessors because the copy is stamped with the current
        // line: copied raw, an old line's offsets would come back to life.
        copy.enter_pos = enter_pos(node);
        copy.anchor_pos = anchor_pos(node);
        copy.line = m_line;
        copy.begin_captured_eol = node.begin_captured_eol;
        copy.end_rule = node.end_rule;
        copy.name_scopes = node.name_scopes;
        copy.content_scopes = node.content_scopes;
        copy.depth = node.depth;
        return copy;
    }

    // Tells whether the rule is already open from this same position. A node entered elsewhere or
    // on an earlier line ends the walk, since text was consumed in between.
    bool has_same_rule_as(const StateNode* before, const StateNode& after) const {
        const int enter = enter_pos(after);
        for (const StateNode* at = before; at && enter_pos(*at) == enter; at = at->parent.get())
            if (at->rule == after.rule) return true;
        return false;
    }

    struct Found {
        Match match;
        bool priority = false;
    };

    // Chooses between the open rule's own next match and that of an injection. With the own match
    // at 5, an injection at 4 wins; one at 5 wins only with priority -1.
    std::optional<Found> match_rule_or_injections(std::string_view text, bool first_line, int pos,
                                                  const StatePtr& stack, int anchor, std::uint64_t search) {
        Rule& rule = *m_rules[stack->rule];
        auto own = find(scanner_for(rule, stack->end_rule.get(), first_line, pos == anchor), text, search, pos);
        if (m_injections.empty()) {
            if (!own) return std::nullopt;
            return Found{std::move(*own), false};
        }
        // Injections are selected by the scopes in force at this position, so which of them apply
        // can change within a line.
        const auto names = stack->content_scopes.names();
        std::optional<Match> best;
        int best_priority = 0;
        for (auto& injection : m_injections) {
            if (!injection.selector.matches(names)) continue;
            Rule& injected = *m_rules[injection.rule];
            auto found = find(scanner_for(injected, nullptr, first_line, pos == anchor), text, search, pos);
            if (!found) continue;
            // Only a strictly earlier start replaces the best so far, so on a tie the injection
            // listed first is kept.
            if (best && found->captures[0].start >= best->captures[0].start) continue;
            best = std::move(found);
            best_priority = injection.selector.priority();
            if (best->captures[0].start == pos) break;
        }
        if (!best) {
            if (!own) return std::nullopt;
            return Found{std::move(*own), false};
        }
        if (!own) return Found{std::move(*best), best_priority == -1};
        const int own_start = own->captures[0].start;
        const int injected_start = best->captures[0].start;
        if (injected_start < own_start || (best_priority == -1 && injected_start == own_start))
            return Found{std::move(*best), true};
        return Found{std::move(*own), false};
    }

    // Turns the groups of one match into tokens. Captures that are still open wait on a stack:
    // with group 0 at 0-8 and group 1 at 4-7, the outer scopes cover 0-4, both cover 4-7, and the
    // outer ones again 7-8.
    void handle_captures(std::string_view text, bool first_line, const StatePtr& stack, Tokens& tokens,
                         const CaptureList& captures, const Captures& found) {
        if (captures.empty()) return;
        const std::size_t count = std::min(captures.size(), found.size());
        struct Local {
            ScopeStack scopes;
            int end;
        };
        std::vector<Local> locals;
        const int max_end = found[0].end;
        for (std::size_t i = 0; i < count; ++i) {
            const CaptureRule* capture = captures[i].get();
            if (!capture) continue;
            const Capture at = found[i];
            // Covers groups that matched nothing as well as those that took no part.
            if (at.length() == 0) continue;
            // A group inside a lookahead can lie past the end of the match; that text is still to
            // be scanned and gets no token here.
            if (at.start > max_end) break;
            // Closes the captures that ended before this one begins, innermost first, so that
            // tokens come out from left to right.
            while (!locals.empty() && locals.back().end <= at.start) {
                tokens.produce(locals.back().scopes, locals.back().end);
                locals.pop_back();
            }
            if (!locals.empty()) {
                tokens.produce(locals.back().scopes, at.start);
            } else {
                tokens.produce(stack->content_scopes, at.start);
            }
            // A capture whose patterns capture the same text again would
            // nest without end.
            if (capture->retokenize && m_nesting < max_capture_nesting) {
                ScopeStack name_scopes = capture->name.push_onto(stack->content_scopes, text, found);
                ScopeStack content_scopes = capture->content_name.push_onto(name_scopes, text, found);
                StatePtr inner = push(stack, capture->retokenize, at.start, -1, false, nullptr, std::move(name_scopes),
                                      std::move(content_scopes));
                ++m_nesting;
                // The text is cut at the capture's end so that inner patterns cannot run past it,
                // but not at its start, which keeps offsets relative to the line. The returned
                // state is dropped: rules left open inside the capture end with it.
                tokenize_string(text.substr(0, static_cast<std::size_t>(at.end)), first_line && at.start == 0, at.start,
                                std::move(inner), tokens, false);
                --m_nesting;
                continue;
            }
            if (capture->name.present) {
                const ScopeStack& base = locals.empty() ? stack->content_scopes : locals.back().scopes;
                locals.push_back({capture->name.push_onto(base, text, found), at.end});
            }
        }
        while (!locals.empty()) {
            tokens.produce(locals.back().scopes, locals.back().end);
            locals.pop_back();
        }
    }

    struct WhileResult {
        StatePtr stack;
        int pos;
        int anchor;
        bool first_line;
    };

    // Tests at the start of a line whether each open while rule goes on. The first whose pattern
    // is not found is popped along with everything inside it; those that hold consume their match,
    // which moves pos for the rest of the line.
    WhileResult check_while_conditions(std::string_view text, bool first_line, int pos, StatePtr stack, Tokens& tokens,
                                       std::uint64_t search) {
        // \G may hold at the start of this line only if the innermost rule's begin match reached
        // past the end of its own line.
        int anchor = stack->begin_captured_eol ? 0 : -1;
        std::vector<const StateNode*> open;
        for (const StateNode* node = stack.get(); node; node = node->parent.get())
            if (m_rules[node->rule]->kind == RuleKind::BeginWhile) open.push_back(node);
        // Outermost first.
        for (auto it = open.rbegin(); it != open.rend(); ++it) {
            const StateNode* node = *it;
            Rule& rule = *m_rules[node->rule];
            auto found =
                find(while_scanner_for(rule, node->end_rule.get(), first_line, pos == anchor), text, search, pos);
            if (!found) {
                stack = node->parent;
                break;
            }
            const StatePtr self = share(stack, node);
            if (found->captures[0].length() >= 0) {
                tokens.produce(self->content_scopes, found->captures[0].start);
                handle_captures(text, first_line, self, tokens, rule.end_captures, found->captures);
                tokens.produce(self->content_scopes, found->captures[0].end);
                anchor = found->captures[0].end;
                if (found->captures[0].end > pos) {
                    pos = found->captures[0].end;
                    first_line = false;
                }
            }
        }
        return {std::move(stack), pos, anchor, first_line};
    }

    // The owning handle of a node inside `stack`.
    static StatePtr share(const StatePtr& stack, const StateNode* node) {
        if (stack.get() == node) return stack;
        for (const StateNode* at = stack.get(); at; at = at->parent.get())
            if (at->parent.get() == node) return at->parent;
        return stack;
    }

    // `check_while`: whether the open while rules are checked first; not
    // when a capture's text is tokenized again, as it lies inside a line
    // that passed them.
    StatePtr tokenize_string(std::string_view text, bool first_line, int pos, StatePtr stack, Tokens& tokens,
                             bool check_while) {
        // A new number for each call, because a capture's text is cut shorter and cached matches
        // from the outer text would not fit it.
        const std::uint64_t search = ++m_search_counter;
        const int length = static_cast<int>(text.size());
        int anchor = -1;
        if (check_while) {
            auto checked = check_while_conditions(text, first_line, pos, std::move(stack), tokens, search);
            stack = std::move(checked.stack);
            pos = checked.pos;
            first_line = checked.first_line;
            anchor = checked.anchor;
        }

        while (true) {
            // Bounds the work on one line. At the limit the remaining text gets the current scopes
            // and the state is returned as it stands, so the next line can go on from it.
            if (++m_steps > max_scanner_steps_per_line) {
                QM_WARN("The grammar {} took too many steps on one line; the rest of it is left as it is.",
                        m_root->scope_name);
                tokens.produce(stack->content_scopes, length);
                return stack;
            }
            auto found = match_rule_or_injections(text, first_line, pos, stack, anchor, search);
            if (!found) {
                tokens.produce(stack->content_scopes, length);
                return stack;
            }
            const Captures& captures = found->match.captures;
            const RuleId matched = found->match.rule;
            // A match that consumes nothing can recur at the same position; the branches below use
            // this to leave the loop in such cases.
            const bool advanced = captures[0].end > pos;

            if (matched == end_rule_id) {
                Rule& popped_rule = *m_rules[stack->rule];
                // Text before the match belongs to the rule that was open until now.
                tokens.produce(stack->content_scopes, captures[0].start);
                // The end delimiter carries the rule's name but not its contentName.
                stack = with_content_scopes(stack, stack->name_scopes);
                handle_captures(text, first_line, stack, tokens, popped_rule.end_captures, captures);
                tokens.produce(stack->content_scopes, captures[0].end);
                StatePtr popped = stack;
                stack = popped->parent;
                // Gives \G back the place it had when the rule was entered, or -1 if that was on
                // an earlier line.
                anchor = anchor_pos(*popped);
                if (!stack) {
                    // The top rule never ends; a grammar that says so is
                    // taken at its word only for this line.
                    stack = popped;
                    tokens.produce(stack->content_scopes, length);
                    return stack;
                }
                if (!advanced && enter_pos(*popped) == pos) {
                    // Pushed and popped without advancing: stop here rather
                    // than loop.
                    stack = popped;
                    tokens.produce(stack->content_scopes, length);
                    return stack;
                }
            } else {
                Rule& rule = *m_rules[matched];
                tokens.produce(stack->content_scopes, captures[0].start);
                const StatePtr before = stack;
                // Resolved against this match, so references in the name see its captures.
                ScopeStack name_scopes = rule.name.push_onto(stack->content_scopes, text, captures);
                // Stores the scan position, not the start of the match, because the loop checks
                // compare it with pos. The current anchor is saved for when the rule ends.
                stack = push(stack, matched, pos, anchor, captures[0].end == length, nullptr, name_scopes, name_scopes);
                if (rule.kind == RuleKind::BeginEnd || rule.kind == RuleKind::BeginWhile) {
                    handle_captures(text, first_line, stack, tokens, rule.captures, captures);
                    tokens.produce(stack->content_scopes, captures[0].end);
                    anchor = captures[0].end;
                    // Applied only after the begin delimiter has its tokens, so that contentName
                    // starts behind it.
                    stack = with_content_scopes(stack, rule.content_name.push_onto(name_scopes, text, captures));
                    // The text captured by the begin match is fixed in the state here, since the
                    // end may come on a later line, when this match is gone.
                    if (rule.end.has_back_references)
                        stack = with_end_rule(stack, rule.end.resolve_back_references(text, captures));
                    // The same rule opened twice at one position without consuming anything would
                    // go on forever; the second opening is undone and the rest of the line is left
                    // to the first.
                    if (!advanced && has_same_rule_as(before.get(), *stack)) {
                        stack = stack->parent;
                        tokens.produce(stack->content_scopes, length);
                        return stack;
                    }
                } else {
                    handle_captures(text, first_line, stack, tokens, rule.captures, captures);
                    tokens.produce(stack->content_scopes, captures[0].end);
                    // A match rule does not stay open; it was pushed only so that its captures
                    // build on its scopes.
                    stack = stack->parent;
                    if (!advanced) {
                        if (stack->parent) stack = stack->parent;
                        tokens.produce(stack->content_scopes, length);
                        return stack;
                    }
                }
            }
            if (captures[0].end > pos) {
                pos = captures[0].end;
                // \A can hold only until some text has been consumed.
                first_line = false;
            }
        }
    }

    std::shared_ptr<RawStore> m_store;
    std::shared_ptr<const RawGrammar> m_root;
    // Also keeps the included grammars alive, as m_rule_of refers to their rules by address.
    std::unordered_map<std::string, std::shared_ptr<const RawGrammar>> m_external;
    std::vector<std::unique_ptr<Rule>> m_rules;
    std::unordered_map<const RawRule*, RuleId> m_rule_of;
    std::unordered_map<std::string, std::unique_ptr<CachedRegex>> m_regexes;
    std::vector<Injection> m_injections;
    RuleId m_root_rule = 0;

    std::mutex m_mutex;
    // The line being tokenized. The views passed around during tokenize_line point into it, so it
    // must not change until that call is done.
    std::string m_text;
    std::uint64_t m_line_counter = 0;
    std::uint64_t m_line = 0;
    std::uint64_t m_search_counter = 0;
    std::size_t m_steps = 0;
    int m_nesting = 0;
};

}  // namespace detail

// m_scope_name has to be declared before m_compiled: members are initialized in declaration order,
// and the second initializer moves root away.
Grammar::Grammar(std::shared_ptr<detail::RawStore> store, std::shared_ptr<const RawGrammar> root)
    : m_scope_name(root->scope_name),
      m_compiled(std::make_unique<detail::Compiled>(std::move(store), std::move(root))) {}

// Defined here, where Compiled is a complete type that the owning pointer can delete.
Grammar::~Grammar() = default;

LineTokens Grammar::tokenize_line(std::string_view line, const StateStack& previous) {
    return m_compiled->tokenize_line(line, previous, previous.m_top);
}

std::size_t StateStack::depth() const { return m_top ? m_top->depth : 0; }

// Compares the chains from the innermost rule outwards and stops as soon as both reach the same
// node, which is quick when one state grew from the other. Positions are left out, as they lapse
// with their line.
bool operator==(const StateStack& a, const StateStack& b) {
    const detail::StateNode* x = a.m_top.get();
    const detail::StateNode* y = b.m_top.get();
    while (x != y) {
        if (!x || !y) return false;
        if (x->depth != y->depth || x->rule != y->rule) return false;
        if ((x->end_rule == nullptr) != (y->end_rule == nullptr)) return false;
        if (x->end_rule && *x->end_rule != *y->end_rule) return false;
        if (!(x->content_scopes == y->content_scopes)) return false;
        x = x->parent.get();
        y = y->parent.get();
    }
    return true;
}

}  // namespace syntax
