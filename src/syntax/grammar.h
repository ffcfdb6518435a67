#pragma once

// A grammar compiled for tokenizing: the rules of one top-level grammar and
// of every grammar it includes, their patterns compiled to regular
// expressions once, when a line first needs them.

#include <memory>
#include <string>
#include <string_view>

#include "syntax/raw_grammar.h"
#include "syntax/state.h"

namespace syntax {

namespace detail {
class RawStore;
class Compiled;
}  // namespace detail

class Grammar {
public:
    ~Grammar();
    Grammar(const Grammar&) = delete;
    Grammar& operator=(const Grammar&) = delete;

    const std::string& scope_name() const { return m_scope_name; }

    // Tokenizes one line (without its line break) that follows the line
    // `previous` ended in. Any thread; calls on one grammar take turns.
    // Bytes that are not UTF-8 are read as if they were "?".
    LineTokens tokenize_line(std::string_view line, const StateStack& previous = {});

private:
    friend class Registry;
    Grammar(std::shared_ptr<detail::RawStore> store, std::shared_ptr<const RawGrammar> root);

    std::string m_scope_name;
    std::unique_ptr<detail::Compiled> m_compiled;
};

}  // namespace syntax
