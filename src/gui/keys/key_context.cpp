#include "gui/keys/key_context.h"

#include <algorithm>

#include <fmt/format.h>

namespace gui {
namespace {

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool is_name(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), is_name_char); }

}  // namespace

base::Result<KeyContext> KeyContext::parse(std::string_view text) {
    KeyContext context;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        std::size_t end = std::min(text.find(' ', at), text.size());
        std::string_view word = text.substr(at, end - at);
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

void KeyContext::add(std::string name) {
    if (!contains(name)) m_names.push_back(std::move(name));
}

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

struct KeyContextPredicate::Node {
    enum class Kind { Name, Equal, NotEqual, Not, And, Or, Child };
    Kind kind;
    std::string left;
    std::string right;
    std::shared_ptr<const Node> a;
    std::shared_ptr<const Node> b;
};

namespace {

using Node = KeyContextPredicate::Node;
using Kind = Node::Kind;
using NodePtr = std::shared_ptr<const Node>;

enum class Token { Name, Not, And, Or, Child, Equal, NotEqual, Open, Close, End };

class Parser {
public:
    explicit Parser(std::string_view text) : m_text(text) {}

    base::Result<NodePtr> parse() {
        QM_TRY(advance());
        if (m_token == Token::End) return fail("is empty");
        NodePtr node = QM_TRY(child());
        if (m_token != Token::End) return fail(fmt::format("has {} where an operator or the end was expected", seen()));
        return node;
    }

private:
    base::Result<NodePtr> child() {
        NodePtr left = QM_TRY(disjunction());
        while (m_token == Token::Child) {
            QM_TRY(advance());
            NodePtr right = QM_TRY(disjunction());
            left = binary(Kind::Child, std::move(left), std::move(right));
        }
        return left;
    }

    base::Result<NodePtr> disjunction() {
        NodePtr left = QM_TRY(conjunction());
        while (m_token == Token::Or) {
            QM_TRY(advance());
            NodePtr right = QM_TRY(conjunction());
            left = binary(Kind::Or, std::move(left), std::move(right));
        }
        return left;
    }

    base::Result<NodePtr> conjunction() {
        NodePtr left = QM_TRY(unary());
        while (m_token == Token::And) {
            QM_TRY(advance());
            NodePtr right = QM_TRY(unary());
            left = binary(Kind::And, std::move(left), std::move(right));
        }
        return left;
    }

    base::Result<NodePtr> unary() {
        if (m_token == Token::Not) {
            QM_TRY(advance());
            NodePtr inner = QM_TRY(unary());
            return std::make_shared<const Node>(Node{Kind::Not, {}, {}, std::move(inner), nullptr});
        }
        return primary();
    }

    base::Result<NodePtr> primary() {
        if (m_token == Token::Open) {
            std::size_t opened_at = m_token_start;
            QM_TRY(advance());
            NodePtr inner = QM_TRY(child());
            if (m_token != Token::Close)
                return fail(fmt::format("opens a parenthesis at position {} that is not closed", opened_at + 1));
            QM_TRY(advance());
            return inner;
        }
        if (m_token != Token::Name) return fail(fmt::format("has {} where a name or \"(\" was expected", seen()));
        std::string name(m_name);
        QM_TRY(advance());
        if (m_token != Token::Equal && m_token != Token::NotEqual)
            return std::make_shared<const Node>(Node{Kind::Name, std::move(name), {}, nullptr, nullptr});
        Kind kind = m_token == Token::Equal ? Kind::Equal : Kind::NotEqual;
        QM_TRY(advance());
        if (m_token != Token::Name) return fail(fmt::format("has {} where a value was expected", seen()));
        std::string value(m_name);
        QM_TRY(advance());
        return std::make_shared<const Node>(Node{kind, std::move(name), std::move(value), nullptr, nullptr});
    }

    static NodePtr binary(Kind kind, NodePtr a, NodePtr b) {
        return std::make_shared<const Node>(Node{kind, {}, {}, std::move(a), std::move(b)});
    }

    base::Result<void> advance() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t')) ++m_at;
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
};

bool eval_node(const Node& node, std::span<const KeyContext> stack) {
    switch (node.kind) {
        case Kind::Name:
            return std::any_of(stack.begin(), stack.end(), [&](const KeyContext& context) {
                return context.contains(node.left) || context.value(node.left).has_value();
            });
        case Kind::Equal:
        case Kind::NotEqual: {
            bool equal = false;
            for (auto it = stack.rbegin(); it != stack.rend(); ++it)
                if (auto value = it->value(node.left)) {
                    equal = *value == node.right;
                    break;
                }
            return node.kind == Kind::Equal ? equal : !equal;
        }
        case Kind::Not:
            return !eval_node(*node.a, stack);
        case Kind::And:
            return eval_node(*node.a, stack) && eval_node(*node.b, stack);
        case Kind::Or:
            return eval_node(*node.a, stack) || eval_node(*node.b, stack);
        case Kind::Child:
            for (std::size_t split = 1; split < stack.size(); ++split)
                if (eval_node(*node.a, stack.first(split)) && eval_node(*node.b, stack.subspan(split))) return true;
            return false;
    }
    return false;
}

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
    return KeyContextPredicate(std::move(root));
}

bool KeyContextPredicate::eval(std::span<const KeyContext> stack) const { return eval_node(*m_root, stack); }

std::optional<std::size_t> KeyContextPredicate::depth(std::span<const KeyContext> stack) const {
    if (!eval(stack)) return std::nullopt;
    for (std::size_t length = 0; length < stack.size(); ++length)
        if (eval(stack.first(length))) return length;
    return stack.size();
}

std::string KeyContextPredicate::to_string() const { return print(*m_root, 0, false); }

}  // namespace gui
