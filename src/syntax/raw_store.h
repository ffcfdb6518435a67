#pragma once

// The raw grammars a registry has read, by scope name, shared by the
// grammars it compiled. Each is read from its source once; one that is
// missing or does not read is remembered as such.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "syntax/raw_grammar.h"

namespace syntax::detail {

class RawStore {
public:
    using Source = std::function<std::optional<std::string>(std::string_view scope_name)>;
    explicit RawStore(Source source) : m_source(std::move(source)) {}

    // Any thread.
    base::Result<std::shared_ptr<const RawGrammar>> get(std::string_view scope_name);

private:
    Source m_source;
    std::mutex m_mutex;
    std::map<std::string, base::Result<std::shared_ptr<const RawGrammar>>, std::less<>> m_grammars;
};

}  // namespace syntax::detail
