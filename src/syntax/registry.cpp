#include "syntax/registry.h"

#include "syntax/raw_store.h"

namespace syntax {

Registry::Registry(Source source) : m_store(std::make_shared<detail::RawStore>(std::move(source))) {}

Registry::~Registry() = default;

base::Result<std::shared_ptr<Grammar>> Registry::grammar(std::string_view scope_name) {
    {
        std::lock_guard lock(m_mutex);
        if (const auto known = m_grammars.find(scope_name); known != m_grammars.end()) return known->second;
    }
    auto raw = QM_TRY(m_store->get(scope_name));
    // Compiling reads the other grammars it includes through the store,
    // which takes its own lock.
    std::shared_ptr<Grammar> grammar(new Grammar(m_store, std::move(raw)));
    std::lock_guard lock(m_mutex);
    return m_grammars.emplace(std::string(scope_name), std::move(grammar)).first->second;
}

}  // namespace syntax
