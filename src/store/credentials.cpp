/*
 * Routes the secret operations to one process-wide backend and builds the item names they use.
 * Each free function asks backend() for the current store, turns the short name into a target and
 * passes the result on unchanged. The slot's lock covers the choice of backend but not the call
 * made on it, so a backend must guard its own state, as the in-memory one does.
 */
#include "store/credentials.h"

#include "store/sqlite.h"

namespace store {

namespace {

struct BackendSlot {
    std::mutex lock;
    std::shared_ptr<CredentialBackend> backend;
    // Kept apart from `backend`, since null can be a settled answer too: without it, a null
    // replacement would be undone by the next call's system_credentials().
    bool chosen = false;
};
BackendSlot& backend_slot() {
    static BackendSlot slot;
    return slot;
}

base::Result<std::shared_ptr<CredentialBackend>> backend() {
    auto& slot = backend_slot();
    std::lock_guard lock(slot.lock);
    if (!slot.chosen) {
        slot.backend = system_credentials();
        slot.chosen = true;
    }
    if (!slot.backend) return base::fail(StoreErrorKind::Credential, "this build has no secret store");
    // The caller gets a share of its own, so set_credential_backend() cannot destroy a backend
    // still in use.
    return slot.backend;
}

}  // namespace

base::Result<std::optional<std::string>> MemoryCredentials::read(const std::string& target) {
    std::lock_guard lock(m_lock);
    auto it = m_items.find(target);
    if (it == m_items.end()) return std::optional<std::string>{};
    return std::optional<std::string>(it->second);
}

base::Result<void> MemoryCredentials::save(const std::string& target, std::string_view secret) {
    std::lock_guard lock(m_lock);
    m_items.insert_or_assign(target, std::string(secret));
    return {};
}

base::Result<void> MemoryCredentials::remove(const std::string& target) {
    std::lock_guard lock(m_lock);
    m_items.erase(target);
    return {};
}

void set_credential_backend(std::shared_ptr<CredentialBackend> replacement) {
    auto& slot = backend_slot();
    std::lock_guard lock(slot.lock);
    slot.backend = std::move(replacement);
    slot.chosen = true;
}

std::string credential_target(std::string_view name) { return "Quillmarch:" + std::string(name); }

base::Result<std::optional<std::string>> read_credential(std::string_view name) {
    auto store = QM_TRY(backend());
    return store->read(credential_target(name));
}

base::Result<void> save_credential(std::string_view name, std::string_view secret) {
    auto store = QM_TRY(backend());
    return store->save(credential_target(name), secret);
}

base::Result<void> delete_credential(std::string_view name) {
    auto store = QM_TRY(backend());
    return store->remove(credential_target(name));
}

}  // namespace store
