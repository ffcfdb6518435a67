#pragma once

// The program's few secrets (GitHub tokens, the passwords UI tests type) live
// in the user's secret store, one item per secret, found by its target name:
// "Quillmarch:" and a short name the caller chose. They are never logged.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "store/sqlite.h"

namespace store {

// One place that keeps secrets by target name.
class CredentialBackend {
public:
    virtual ~CredentialBackend() = default;
    // None when there is no such item.
    [[nodiscard]] virtual base::Result<std::optional<std::string>> read(const std::string& target) = 0;
    // Creates or replaces the item.
    [[nodiscard]] virtual base::Result<void> save(const std::string& target, std::string_view secret) = 0;
    // Succeeds also when there was no item.
    [[nodiscard]] virtual base::Result<void> remove(const std::string& target) = 0;
};

// Keeps secrets in memory only: for tests of the callers.
class MemoryCredentials : public CredentialBackend {
public:
    base::Result<std::optional<std::string>> read(const std::string& target) override;
    base::Result<void> save(const std::string& target, std::string_view secret) override;
    base::Result<void> remove(const std::string& target) override;

private:
    std::mutex m_lock;
    std::map<std::string, std::string> m_items;
};

// The system's secret store: the Secret Service's default collection, items
// with the attribute `target`. Absent in builds without it.
std::shared_ptr<CredentialBackend> system_credentials();

// The backend the operations below use; the system's store unless replaced.
void set_credential_backend(std::shared_ptr<CredentialBackend> backend);

std::string credential_target(std::string_view name);
[[nodiscard]] base::Result<std::optional<std::string>> read_credential(std::string_view name);
[[nodiscard]] base::Result<void> save_credential(std::string_view name, std::string_view secret);
[[nodiscard]] base::Result<void> delete_credential(std::string_view name);

}  // namespace store
