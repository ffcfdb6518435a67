/*
 * Checks grammars from their JSON text to the tokens they give for lines. The tests put small
 * grammars in a map, build a registry over it, ask that for a grammar by scope name and mostly
 * compare the tokens as readable strings. Lines are tokenized in order, with the end state of one
 * passed to the next, so that blocks over several lines are covered as well. Other tests look at
 * equal states, errors, patterns that do not compile, endless includes and bytes that are not
 * text.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "syntax/error.h"
#include "syntax/registry.h"

namespace syntax {
namespace {

// The tokens of `lines`, one text per token: its bytes, then the scopes
// under the grammar's own, e.g. "\"x\" string.quoted".
std::vector<std::string> describe(Grammar& grammar, const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    // Default constructed, so the first line counts as the start of a text; each later line gets
    // the end state of the one before, without which a block would not carry over.
    StateStack state;
    for (const auto& line : lines) {
        auto result = grammar.tokenize_line(line, state);
        for (const auto& token : result.tokens) {
            std::string text = line.substr(token.start, token.end - token.start);
            const auto names = token.scopes.names();
            // Index 0 is the grammar's own scope and is left out, so a plain token is just its
            // text.
            for (std::size_t i = 1; i < names.size(); ++i) {
                text += ' ';
                text += names[i];
            }
            out.push_back(text);
        }
        state = result.end_state;
    }
    return out;
}

// The map moves into the loader, so the registry does not depend on anything of the caller's. A
// scope not in the map gives no text, which is how a test asks for an unknown grammar.
Registry registry_of(std::map<std::string, std::string> grammars) {
    return Registry([grammars = std::move(grammars)](std::string_view scope) -> std::optional<std::string> {
        const auto found = grammars.find(std::string(scope));
        if (found == grammars.end()) return std::nullopt;
        return found->second;
    });
}

// One row of the table: `lines` are tokenized in order and `tokens` holds the results of all of
// them in one list, with no mark where a line ends.
struct Case {
    const char* what;
    const char* grammar;
    std::vector<std::string> lines;
    std::vector<std::string> tokens;
};

TEST(Grammar, tokenizes_the_table_of_small_grammars) {
    // In the raw strings a doubled backslash is JSON's escape, so the pattern sees one. A token
    // that ends in a blank shows two before its scope: ">  quote" is "> " with quote. In the
    // heredoc row the end pattern becomes ^EOF$ after "<<EOF", so "EO.F" stays inside and the line
    // "EOF" closes it. In the row after it the captured dot counts as a plain dot: "ab" does not
    // end the block, the next dot does.
    const std::vector<Case> cases = {
        {"a match with captures and a name from a capture",
         R"j({"scopeName":"t","patterns":[{"match":"(\\w+)\\s*(=)","name":"assign.$1",
             "captures":{"1":{"name":"var"},"2":{"name":"op"}}}]})j",
         {"x = 1"},
         {"x assign.x var", "  assign.x", "= assign.x op", " 1"}},
        {"begin and end with captures and a content name",
         R"j({"scopeName":"t","patterns":[{"begin":"\"","end":"\"","name":"str","contentName":"inner",
             "beginCaptures":{"0":{"name":"open"}},"endCaptures":{"0":{"name":"close"}},
             "patterns":[{"match":"\\\\.","name":"esc"}]}]})j",
         {"a \"b\\n\" c"},
         {"a ", "\" str open", "b str inner", "\\n str inner esc", "\" str close", " c"}},
        {"a block that spans lines keeps its state",
         R"j({"scopeName":"t","patterns":[{"begin":"/\\*","end":"\\*/","name":"comment"}]})j",
         {"x /* a", "b */ y"},
         {"x ", "/* comment", " a comment", "b  comment", "*/ comment", " y"}},
        {"while continues a block as long as its lines match",
         R"j({"scopeName":"t","patterns":[{"begin":"^> ","while":"^> ","name":"quote",
             "patterns":[{"match":"\\*\\w+\\*","name":"em"}]}]})j",
         {"> a *b*", "> c", "d"},
         {">  quote", "a  quote", "*b* quote em", ">  quote", "c quote", "d"}},
        {"includes from the repository, nested repositories and $self",
         R"j({"scopeName":"t","patterns":[{"include":"#paren"}],"repository":{
             "paren":{"begin":"\\(","end":"\\)","name":"p","patterns":[{"include":"$self"},{"include":"#word"}]},
             "word":{"patterns":[{"include":"#inner"}],"repository":{"inner":{"match":"[a-z]+","name":"w"}}}}})j",
         {"(a(b))"},
         {"( p", "a p w", "( p p", "b p p w", ") p p", ") p"}},
        {"a back-reference in the end pattern ends only the matching delimiter",
         R"j({"scopeName":"t","patterns":[{"begin":"<<(\\w+)","end":"^\\1$","name":"heredoc"}]})j",
         {"<<EOF", "EO.F", "EOF", "x"},
         {"<<EOF heredoc", "EO.F heredoc", "EOF heredoc", "x"}},
        {"a back-reference escapes what it captured",
         R"j({"scopeName":"t","patterns":[{"begin":"q(.)","end":"\\1","name":"q"}]})j",
         {"q.ab.c"},
         {"q. q", "ab q", ". q", "c"}},
        {"\\G holds where the begin match ended and \\A only on the first line",
         R"j({"scopeName":"t","patterns":[{"match":"\\Ahead","name":"first"},
             {"begin":"=","end":"(?!\\G)","patterns":[{"match":"\\G\\w+","name":"right"}]},
             {"match":"\\w+","name":"w"}]})j",
         {"head head", "head =ab cd"},
         {"head first", " ", "head w", "head w", " ", "=", "ab right", " ", "cd w"}},
        {"a capture with patterns is tokenized again",
         R"j({"scopeName":"t","patterns":[{"match":"\\[([^\\]]*)\\]","captures":{"1":{"name":"list",
             "patterns":[{"match":"\\d+","name":"num"}]}}}]})j",
         {"[1,22]"},
         {"[", "1 list num", ", list", "22 list num", "]"}},
        {"an injection reaches into the scopes its selector names, not others",
         R"j({"scopeName":"t","patterns":[{"begin":"\"","end":"\"","name":"str"},{"begin":"'","end":"'","name":"chr"}],
             "injections":{"L:str - chr":{"patterns":[{"match":"TODO","name":"todo"}]}}})j",
         {"\"a TODO\" 'TODO' TODO"},
         {"\" str", "a  str", "TODO str todo", "\" str", " ", "' chr", "TODO chr", "' chr", " TODO"}},
        {"other grammars are included by scope name and by scope name and rule",
         R"j({"scopeName":"t","patterns":[{"begin":"`","end":"`","name":"emb","patterns":[{"include":"u"}]},
             {"begin":"~","end":"~","patterns":[{"include":"u#num"}]}]})j",
         {"`a1`~b2~"},
         {"` emb", "a emb id", "1 emb num", "` emb", "~", "b", "2 num", "~"}},
        {"a rule that matches nothing does not loop",
         R"j({"scopeName":"t","patterns":[{"match":"(?=x)","name":"empty"},{"begin":"(?=y)","end":"(?=y)"}]})j",
         {"xy"},
         {"xy"}},
    };
    // Reached from t in two ways: all of u gives "a" id and "1" num, while u#num takes in the one
    // rule, so "b" stays plain and "2" is num.
    const std::string other =
        R"j({"scopeName":"u","patterns":[{"match":"[a-z]+","name":"id"},{"include":"#num"}],
            "repository":{"num":{"match":"\\d","name":"num"}}})j";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto registry = registry_of({{"t", c.grammar}, {"u", other}});
        auto grammar = registry.grammar("t");
        ASSERT_TRUE(grammar) << grammar.error().message();
        EXPECT_EQ(describe(**grammar, c.lines), c.tokens);
    }
}

// Compares states from separate calls, so equality has to come from what they hold and not from
// being one object.
TEST(Grammar, an_edit_that_leaves_the_state_alone_gives_an_equal_state) {
    auto registry =
        registry_of({{"t", R"j({"scopeName":"t","patterns":[{"begin":"/\\*","end":"\\*/","name":"comment"}]})j"}});
    auto grammar = *registry.grammar("t");
    const auto a = grammar->tokenize_line("x /* open");
    const auto b = grammar->tokenize_line("y /* still open");
    const auto c = grammar->tokenize_line("no comment");
    EXPECT_EQ(a.end_state, b.end_state);
    EXPECT_FALSE(a.end_state == c.end_state);
    EXPECT_EQ(c.end_state, grammar->tokenize_line("closed").end_state);
    // The grammar's top rule and the open comment make two.
    EXPECT_EQ(a.end_state.depth(), 2u);
}

TEST(Grammar, bad_grammar_texts_are_errors_that_say_what_is_wrong) {
    // In turn: cut off JSON, a list instead of an object, no scope name, and patterns that are no
    // list.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{", "The grammar for t does not read."},
        {"[]", "The grammar for t does not read."},
        {R"j({"patterns":[]})j", "The grammar for t does not read."},
        {R"j({"scopeName":"t","patterns":{}})j", "The grammar for t does not read."},
    };
    for (const auto& [text, message] : cases) {
        auto registry = registry_of({{"t", text}});
        auto grammar = registry.grammar("t");
        ASSERT_FALSE(grammar) << text;
        EXPECT_EQ(grammar.error().message(), message);
        EXPECT_TRUE(grammar.error().is(SyntaxErrorKind::BadGrammar));
    }
    auto registry = registry_of({{"t", R"j({"scopeName":"t","repository":{"a":{"begin":3}}})j"}});
    auto grammar = registry.grammar("t");
    ASSERT_FALSE(grammar);
    // The cause spells out the way to the bad value, here the number 3 under repository, a, begin.
    EXPECT_EQ(grammar.error().causes(), std::vector<std::string>{"The grammar's repository.a.begin is not a text."});
    auto missing = registry.grammar("nope");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is(SyntaxErrorKind::UnknownGrammar));
}

// The first pattern names a property that does not exist and the second leaves its bracket open;
// the third has to work in spite of both. "ab " gets no scope and "12" is num.
TEST(Grammar, a_pattern_that_does_not_compile_is_skipped_and_the_others_still_match) {
    auto registry = registry_of({{"t", R"j({"scopeName":"t","patterns":[{"match":"\\p{NoSuchProperty}b","name":"bad"},
        {"match":"[(","name":"bad"},{"match":"\\d+","name":"num"}]})j"}});
    auto grammar = registry.grammar("t");
    ASSERT_TRUE(grammar);
    EXPECT_EQ(describe(**grammar, {"ab 12"}), (std::vector<std::string>{"ab ", "12 num"}));
}

TEST(Grammar, grammars_that_would_recurse_without_end_are_cut_short) {
    // A capture tokenized again by a rule that captures the same text, and
    // repository entries that include each other.
    auto registry = registry_of({{"t", R"j({"scopeName":"t","patterns":[{"include":"#again"},{"include":"#a"}],
        "repository":{"again":{"match":"x","captures":{"0":{"name":"c","patterns":[{"include":"#again"}]}}},
        "a":{"patterns":[{"include":"#b"}]},"b":{"patterns":[{"include":"#a"},{"match":"y","name":"y"}]}}})j"}});
    auto grammar = *registry.grammar("t");
    const auto tokens = describe(*grammar, {"xy"});
    ASSERT_EQ(tokens.size(), 2u);
    // Only the first three levels are checked, so the exact depth at which the repeats stop is
    // left open.
    EXPECT_TRUE(tokens[0].starts_with("x c c c"));
    // y is reached through a and then b; cutting the way back from b to a must not lose the rule
    // beside it.
    EXPECT_EQ(tokens[1], "y y");
}

TEST(Grammar, a_state_of_another_grammar_counts_as_the_first_line) {
    auto registry =
        registry_of({{"t", R"j({"scopeName":"t","patterns":[{"begin":"/\\*","end":"\\*/","name":"comment"}]})j"},
                     {"u", R"j({"scopeName":"u","patterns":[{"match":"\\d","name":"num"}]})j"}});
    auto t = *registry.grammar("t");
    auto u = *registry.grammar("u");
    const auto state = t->tokenize_line("/* open").end_state;
    EXPECT_EQ(describe(*u, {"1"}), std::vector<std::string>{"1 num"});
    // t's state is inside an open comment, yet the result is the same num as in the line above,
    // where u starts from nothing.
    EXPECT_EQ(u->tokenize_line("1", state).tokens.back().scopes.innermost(), "num");
}

TEST(Grammar, bytes_that_are_not_utf8_neither_crash_nor_shift_the_tokens) {
    auto registry = registry_of({{"t", R"j({"scopeName":"t","patterns":[{"match":"\\d+","name":"num"}]})j"}});
    auto grammar = *registry.grammar("t");
    // 0xff and 0xfe occur nowhere in UTF-8, and 0xc3 starts a two-byte character whose second byte
    // is absent. The tokens have to split the eight bytes at 4 and 6.
    const std::string line = "a\xff\xfe 12 \xc3";
    EXPECT_EQ(describe(*grammar, {line}), (std::vector<std::string>{"a\xff\xfe ", "12 num", " \xc3"}));
}

}  // namespace
}  // namespace syntax
