/*
 * Answers from the map of earlier results, or else asks the source for the text, parses it and
 * stores what came of it, error or grammar alike.
 */
#include "syntax/raw_store.h"

#include <fmt/format.h>

#include "syntax/error.h"

namespace syntax::detail {

base::Result<std::shared_ptr<const RawGrammar>> RawStore::get(std::string_view scope_name) {
    // Held while the source runs and the text is parsed, so two threads asking for one grammar
    // read it once. The source must therefore not call get on this store.
    std::lock_guard lock(m_mutex);
    if (const auto known = m_grammars.find(scope_name); known != m_grammars.end()) return known->second;
    base::Result<std::shared_ptr<const RawGrammar>> result = [&]() -> base::Result<std::shared_ptr<const RawGrammar>> {
        auto text = m_source ? m_source(scope_name) : std::nullopt;
        if (!text)
            return std::unexpected(
                base::Error(SyntaxErrorKind::UnknownGrammar, fmt::format("No grammar is known for {}.", scope_name)));
        auto grammar = parse_raw_grammar(*text);
        if (!grammar)
            return std::unexpected(
                std::move(grammar).error().context(fmt::format("The grammar for {} does not read.", scope_name)));
        return *grammar;
    }();
    return m_grammars.emplace(std::string(scope_name), std::move(result)).first->second;
}

}  // namespace syntax::detail
