/*
 * Parses, evaluates and prints key contexts and the predicates tested against a stack of them.
 * Predicate text goes through a recursive-descent parser that looks one token ahead and builds an
 * immutable tree of shared nodes. The evaluator walks that tree over slices of the context stack,
 * and the printer turns it back into text, which the predicates' equality compares. The parser's
 * count of ">" nodes has to travel with the tree, because it sizes the evaluator's memo.
 */
#include "gui/keys/key_context.h"

#include <algorithm>

#include <fmt/format.h>

namespace gui {
namespace {

// ASCII only, whatever the locale: a byte of a multi-byte UTF-8 character is refused. As "-"
// counts as a name character, "a-b" is one name.
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool is_name(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), is_name_char); }

}  // namespace

// Stops at the first bad word and returns the error, so a caller gets either the whole context or
// none of it. Empty or all-space text gives an empty context.
base::Result<KeyContext> KeyContext::parse(std::string_view text) {
    KeyContext context;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        // For the last word find() gives npos, which min() turns into the text's size. In "Editor
        // mode=full" the words are [0, 6) and [7, 16).
        std::size_t end = std::min(text.find(' ', at), text.size());
        std::string_view word = text.substr(at, end - at);
        // Only the first "=" splits the word. "a=b=c" is refused because its value "b=c" is no
        // name, and "mode=" because is_name() rejects an empty value.
        std::size_t equals = word.find('=');
        if (equals == std::string_view::npos && is_name(word)) {
            context.add(std::string(word));
        } else if (equals != std::string_view::npos && is_name(word.substr(0, equals)) &&
                   is_name(word.substr(equals + 1))) {
            context.set(std::string(word.substr(0, equals)), std::string(word.substr(equals + 1)));
        } else {
            return base::fail(KeysErrorKind::InvalidKeyContext,
                              fmt::format("The key context \"{}\" has \"{}\", which is neither a name nor a "
                                          "key=value pair of letters, digits, \"_\" and \"-\".",
                                          text, word));
        }
        at = end;
    }
    return context;
}

// A repeated name keeps its first place. Order matters to operator==, which compares the vectors
// element by element: "A B" and "B A" are different contexts.
void KeyContext::add(std::string name) {
    if (!contains(name)) m_names.push_back(std::move(name));
}

// Replacing in place keeps each key at most once, so value() may stop at its first match, and
// keeps the pair's position for to_string().
void KeyContext::set(std::string key, std::string value) {
    for (auto& pair : m_pairs)
        if (pair.first == key) {
            pair.second = std::move(value);
            return;
        }
    m_pairs.emplace_back(std::move(key), std::move(value));
}

bool KeyContext::contains(std::string_view name) const {
    return std::find(m_names.begin(), m_names.end(), name) != m_names.end();
}

// The view points into this context's own string, so it must not be used after the context is
// changed or destroyed.
std::optional<std::string_view> KeyContext::value(std::string_view key) const {
    for (const auto& pair : m_pairs)
        if (pair.first == key) return pair.second;
    return std::nullopt;
}

std::string KeyContext::to_string() const {
    std::string out;
    for (const std::string& name : m_names) {
        if (!out.empty()) out += ' ';
        out += name;
    }
    for (const auto& [key, value] : m_pairs) {
        if (!out.empty()) out += ' ';
        out += key + "=" + value;
    }
    return out;
}

// One operation of a parsed predicate. Name uses `left` alone; the comparisons hold the key in
// `left` and the value in `right`; Not has its operand in `a`, and the binary kinds use both `a`
// and `b`. `height` is 1 for a leaf and is set by Parser::make().
struct KeyContextPredicate::Node {
    enum class Kind { Name, Equal, NotEqual, Not, And, Or, Child };
    Kind kind;
    std::string left;
    std::string right;
    std::shared_ptr<const Node> a;
    std::shared_ptr<const Node> b;
    int height = 1;
    // Numbers the ">" nodes, for the evaluator's memo.
    int child_index = -1;
};

namespace {

using Node = KeyContextPredicate::Node;
using Kind = Node::Kind;
using NodePtr = std::shared_ptr<const Node>;

enum class Token { Name, Not, And, Or, Child, Equal, NotEqual, Open, Close, End };

// Keymap files are outside input: a deeper predicate is refused rather than
// recursed into.
constexpr int max_height = 64;

// Each grammar method expects m_token to hold the first token of its piece and leaves it on the
// first token after it. The methods call each other from the loosest operator to the tightest,
// child(), disjunction(), conjunction(), unary(), primary(), and that order alone gives the
// precedence.
class Parser {
public:
    explicit Parser(std::string_view text) : m_text(text) {}

    base::Result<NodePtr> parse() {
        QM_TRY(advance());
        if (m_token == Token::End) return fail("is empty");
        NodePtr node = QM_TRY(child());
        // child() stops at the first token it cannot use, so "A B" gets here with "B" still unread
        // and is refused.
        if (m_token != Token::End) return fail(fmt::format("has {} where an operator or the end was expected", seen()));
        return node;
    }

    int child_count() const { return m_child_count; }

private:
    // The loop groups to the left: "A > B > C" becomes "(A > B) > C", with the inner node numbered
    // 0 and the outer 1. disjunction() and conjunction() group the same way, and print() relies on
    // it.
    base::Result<NodePtr> child() {
        NodePtr left = QM_TRY(disjunction());
        while (m_token == Token::Child) {
            QM_TRY(advance());
            NodePtr right = QM_TRY(disjunction());
            left = QM_TRY(binary(Kind::Child, std::move(left), std::move(right)));
        }
        return left;
    }

    base::Result<NodePtr> disjunction() {
        NodePtr left = QM_TRY(conjunction());
        while (m_token == Token::Or) {
            QM_TRY(advance());
            NodePtr right = QM_TRY(conjunction());
            left = QM_TRY(binary(Kind::Or, std::move(left), std::move(right)));
        }
        return left;
    }

    base::Result<NodePtr> conjunction() {
        NodePtr left = QM_TRY(unary());
        while (m_token == Token::And) {
            QM_TRY(advance());
            NodePtr right = QM_TRY(unary());
            left = QM_TRY(binary(Kind::And, std::move(left), std::move(right)));
        }
        return left;
    }

    // "!" takes another unary(), so "!!A" works, and a comparison is read whole by primary()
    // before the negation is applied to it.
    base::Result<NodePtr> unary() {
        if (m_token == Token::Not) {
            QM_TRY(enter());
            QM_TRY(advance());
            NodePtr inner = QM_TRY(unary());
            --m_nesting;
            return make(Node{Kind::Not, {}, {}, std::move(inner), nullptr});
        }
        return primary();
    }

    base::Result<NodePtr> primary() {
        if (m_token == Token::Open) {
            // Saved before advance() moves m_token_start, so that the message can point at the
            // opening parenthesis; positions in messages count from 1.
            std::size_t opened_at = m_token_start;
            QM_TRY(enter());
            QM_TRY(advance());
            NodePtr inner = QM_TRY(child());
            --m_nesting;
            if (m_token != Token::Close)
                return fail(fmt::format("opens a parenthesis at position {} that is not closed", opened_at + 1));
            QM_TRY(advance());
            // Parentheses leave no node behind, only the shape of the tree, so "(A)" and "A" give
            // equal predicates.
            return inner;
        }
        if (m_token != Token::Name) return fail(fmt::format("has {} where a name or \"(\" was expected", seen()));
        // Copied now, because reading the value of a comparison overwrites m_name.
        std::string name(m_name);
        QM_TRY(advance());
        if (m_token != Token::Equal && m_token != Token::NotEqual)
            return make(Node{Kind::Name, std::move(name), {}, nullptr, nullptr});
        Kind kind = m_token == Token::Equal ? Kind::Equal : Kind::NotEqual;
        QM_TRY(advance());
        if (m_token != Token::Name) return fail(fmt::format("has {} where a value was expected", seen()));
        std::string value(m_name);
        QM_TRY(advance());
        // A comparison takes one value and does not chain: in "a == b == c" the second "==" is
        // left over and parse() refuses it.
        return make(Node{kind, std::move(name), std::move(value), nullptr, nullptr});
    }

    // Numbers ">" nodes from 0 as they are built, so each child_index is unique in the tree and
    // below child_count(), as the evaluator's memo index requires.
    base::Result<NodePtr> binary(Kind kind, NodePtr a, NodePtr b) {
        Node node{kind, {}, {}, std::move(a), std::move(b)};
        if (kind == Kind::Child) node.child_index = m_child_count++;
        return make(std::move(node));
    }

    // Bounds the recursion of eval() and print(). The nesting count cannot do this alone, since
    // the operator loops deepen the tree without recursing: a chain of n names joined by "&&" has
    // height n, so 64 names pass and 65 are refused.
    base::Result<NodePtr> make(Node node) {
        node.height = 1 + std::max(node.a ? node.a->height : 0, node.b ? node.b->height : 0);
        if (node.height > max_height) return fail(fmt::format("nests deeper than {} levels", max_height));
        return std::make_shared<const Node>(std::move(node));
    }

    // Parentheses and "!" recurse before their node exists.
    base::Result<void> enter() {
        // Counts the parentheses and "!" open at once. 64 parentheses around a name pass, though
        // the tree has height 1; the 65th is refused before the parser recurses again.
        if (++m_nesting > max_height) return fail(fmt::format("nests deeper than {} levels", max_height));
        return {};
    }

    base::Result<void> advance() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t')) ++m_at;
        // Set after the blanks are skipped, so that messages point at the token itself.
        m_token_start = m_at;
        if (m_at == m_text.size()) {
            m_token = Token::End;
            return {};
        }
        std::string_view rest = m_text.substr(m_at);
        auto take = [&](Token token, std::size_t length) {
            m_token = token;
            m_at += length;
            return base::Result<void>{};
        };
        // "!=" has to be tried before "!", or "a != b" would read as a negation followed by a
        // stray "=". A single "&", "|" or "=" matches nothing here and ends in the error below.
        if (rest.starts_with("&&")) return take(Token::And, 2);
        if (rest.starts_with("||")) return take(Token::Or, 2);
        if (rest.starts_with("==")) return take(Token::Equal, 2);
        if (rest.starts_with("!=")) return take(Token::NotEqual, 2);
        if (rest[0] == '!') return take(Token::Not, 1);
        if (rest[0] == '>') return take(Token::Child, 1);
        if (rest[0] == '(') return take(Token::Open, 1);
        if (rest[0] == ')') return take(Token::Close, 1);
        if (is_name_char(rest[0])) {
            std::size_t length = 0;
            while (length < rest.size() && is_name_char(rest[length])) ++length;
            // A view into the predicate's text, which must outlive the parser; the nodes get their
            // own copies.
            m_name = rest.substr(0, length);
            return take(Token::Name, length);
        }
        return fail(fmt::format("has the character \"{}\" at position {}, which belongs to no name or operator",
                                rest.substr(0, 1), m_at + 1));
    }

    std::string seen() const {
        if (m_token == Token::End) return "its end";
        return fmt::format("\"{}\" at position {}", m_text.substr(m_token_start, m_at - m_token_start),
                           m_token_start + 1);
    }

    std::unexpected<base::Error> fail(std::string what) const {
        return base::fail(KeysErrorKind::InvalidPredicate,
                          fmt::format("The key context predicate \"{}\" {}.", m_text, what));
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    std::size_t m_token_start = 0;
    Token m_token = Token::End;
    std::string_view m_name;
    int m_nesting = 0;
    int m_child_count = 0;
};

// Evaluates on slices [begin, end) of one stack. A ">" tries every split of
// its slice, so chains of them would take exponential time without the memo
// of each ">" node's answer per slice.
class Evaluator {
public:
    // A slice's bounds run from 0 to the stack's size inclusive, hence the extra one. Two ">"
    // nodes over three contexts need 2 * 4 * 4 = 32 entries; a predicate without ">" allocates
    // none.
    Evaluator(std::span<const KeyContext> stack, int child_count) : m_stack(stack), m_size(stack.size() + 1) {
        if (child_count > 0) m_memo.assign(static_cast<std::size_t>(child_count) * m_size * m_size, unknown);
    }

    // On an empty slice a name and "==" are false, while "!=" is true.
    bool eval(const Node& node, std::size_t begin, std::size_t end) {
        switch (node.kind) {
            case Kind::Name:
                // A key counts as a name too: "mode" holds where a context has mode=full.
                for (std::size_t i = begin; i < end; ++i)
                    if (m_stack[i].contains(node.left) || m_stack[i].value(node.left)) return true;
                return false;
            case Kind::Equal:
            case Kind::NotEqual: {
                bool equal = false;
                // Runs from the deepest context up and stops at the first that has the key, so
                // values nearer the root are hidden. The test comes before the decrement, which
                // keeps the unsigned index from wrapping when begin is 0. If no context has the
                // key, `equal` stays false and "!=" holds.
                for (std::size_t i = end; i-- > begin;)
                    if (auto value = m_stack[i].value(node.left)) {
                        equal = *value == node.right;
                        break;
                    }
                return node.kind == Kind::Equal ? equal : !equal;
            }
            case Kind::Not:
                return !eval(*node.a, begin, end);
            case Kind::And:
                return eval(*node.a, begin, end) && eval(*node.b, begin, end);
            case Kind::Or:
                return eval(*node.a, begin, end) || eval(*node.b, begin, end);
            case Kind::Child: {
                // Gives each (node, begin, end) its own entry: with m_size 4, node 1 on the slice
                // [0, 3) uses (1 * 4 + 0) * 4 + 3 = 19.
                std::size_t slot = (static_cast<std::size_t>(node.child_index) * m_size + begin) * m_size + end;
                if (m_memo[slot] != unknown) return m_memo[slot] == yes;
                bool holds = false;
                // Both sides get at least one context, so a slice shorter than two is false. For
                // "FileView > Input" on Workspace, FileView, Input, split 1 fails on the left and
                // split 2 holds.
                for (std::size_t split = begin + 1; split < end && !holds; ++split)
                    holds = eval(*node.a, begin, split) && eval(*node.b, split, end);
                m_memo[slot] = holds ? yes : no;
                return holds;
            }
        }
        return false;
    }

private:
    static constexpr signed char unknown = -1, no = 0, yes = 1;
    std::span<const KeyContext> m_stack;
    std::size_t m_size;
    std::vector<signed char> m_memo;
};

// A higher number binds tighter. The order must match the parser's grammar, or printed predicates
// would parse into other trees.
int precedence(Kind kind) {
    switch (kind) {
        case Kind::Child:
            return 1;
        case Kind::Or:
            return 2;
        case Kind::And:
            return 3;
        case Kind::Not:
            return 4;
        default:
            return 5;
    }
}

// Adds parentheses only where the tree needs them: around an operand that binds looser than its
// parent, and around a right operand of equal precedence, because the parser groups to the left.
// "A && (B && C)" keeps its parentheses, while "(A && B) && C" prints as "A && B && C".
std::string print(const Node& node, int parent, bool right_operand) {
    std::string out;
    switch (node.kind) {
        case Kind::Name:
            return node.left;
        case Kind::Equal:
            return node.left + " == " + node.right;
        case Kind::NotEqual:
            return node.left + " != " + node.right;
        case Kind::Not:
            out = "!" + print(*node.a, precedence(Kind::Not), false);
            break;
        case Kind::And:
        case Kind::Or:
        case Kind::Child: {
            std::string_view op = node.kind == Kind::And ? " && " : node.kind == Kind::Or ? " || " : " > ";
            int own = precedence(node.kind);
            out = print(*node.a, own, false) + std::string(op) + print(*node.b, own, true);
            break;
        }
    }
    int own = precedence(node.kind);
    if (own < parent || (right_operand && own == parent)) return "(" + out + ")";
    return out;
}

}  // namespace

base::Result<KeyContextPredicate> KeyContextPredicate::parse(std::string_view text) {
    Parser parser(text);
    NodePtr root = QM_TRY(parser.parse());
    return KeyContextPredicate(std::move(root), parser.child_count());
}

bool KeyContextPredicate::eval(std::span<const KeyContext> stack) const {
    return Evaluator(stack, m_child_count).eval(*m_root, 0, stack.size());
}

// The whole stack is tested first because a predicate true on a prefix can turn false further
// down: "!Input" holds on the empty prefix but not on Workspace, Input. For "Editor" on Workspace,
// Editor, Input, the prefixes of length 0 and 1 fail and the result is 2.
std::optional<std::size_t> KeyContextPredicate::depth(std::span<const KeyContext> stack) const {
    // One evaluator serves all prefixes: memo entries depend on the slice's bounds, not on the
    // prefix being tried, so later lengths reuse earlier answers.
    Evaluator evaluator(stack, m_child_count);
    if (!evaluator.eval(*m_root, 0, stack.size())) return std::nullopt;
    for (std::size_t length = 0; length < stack.size(); ++length)
        if (evaluator.eval(*m_root, 0, length)) return length;
    // Every shorter prefix failed, and the whole stack is already known to hold.
    return stack.size();
}

// Parent precedence 0 is below every operator's, so the outermost operation gets no parentheses.
std::string KeyContextPredicate::to_string() const { return print(*m_root, 0, false); }

}  // namespace gui
