// Prints the tokens of a file in the reference script's "tokens" form, so
// that the bench script can compare the two engines' scopes.
//
//   qm_syntax_tokens <scope> <file>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "scratch_files.h"
#include "syntax/bundled.h"
#include "syntax/registry.h"

// Exits with 2 for a wrong argument count, 1 when the scope's grammar cannot be had, and 0 after
// printing. Each output row holds the line's index from 0, the token's start and end, then its
// scopes.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: qm_syntax_tokens <scope> <file>\n";
        return 2;
    }
    syntax::Registry registry(syntax::bundled_grammar_text);
    auto grammar = registry.grammar(argv[1]);
    if (!grammar) {
        std::cerr << grammar.error().message() << "\n";
        return 1;
    }
    std::ifstream in = bench_support::scratch_input(argv[2], std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    syntax::StateStack state;
    std::size_t at = 0;
    for (std::size_t index = 0; at <= text.size(); ++index) {
        auto end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const auto line = std::string_view(text).substr(at, end - at);
        auto result = (*grammar)->tokenize_line(line, state);
        for (const auto& token : result.tokens) {
            std::cout << index << ' ' << token.start << ' ' << token.end;
            for (const auto name : token.scopes.names()) std::cout << ' ' << name;
            std::cout << '\n';
        }
        // Carried over so that a construct left open on this line, such as a block comment, goes
        // on in the next.
        state = result.end_state;
        at = end + 1;
    }
    return 0;
}
