#pragma once

// Where grammars come from: a source that gives the JSON text of a grammar
// by its scope name. Each grammar is compiled once and shared.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "syntax/grammar.h"

namespace syntax {

namespace detail {
class RawStore;
}

class Registry {
public:
    using Source = std::function<std::optional<std::string>(std::string_view scope_name)>;
    explicit Registry(Source source);
    ~Registry();

    // The grammar of a scope name ("source.cpp"). Any thread. Fails when
    // the source has no such grammar or its text does not read.
    [[nodiscard]] base::Result<std::shared_ptr<Grammar>> grammar(std::string_view scope_name);

private:
    std::shared_ptr<detail::RawStore> m_store;
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<Grammar>, std::less<>> m_grammars;
};

}  // namespace syntax
