/*
 * Supplies the null backend for builds without a secret store.
 */
#include "store/credentials.h"

namespace store {

std::shared_ptr<CredentialBackend> system_credentials() { return nullptr; }

}  // namespace store
