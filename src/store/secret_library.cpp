/*
 * Opens a shared library with dlopen, looks up six of its functions with dlsym and returns them as
 * a table of pointers, or an error in words when the library or a function is absent. The accessor
 * does this for one fixed library name, on its first call, and keeps the outcome in a static that
 * later calls read.
 */
#include "store/secret_library.h"

#include <dlfcn.h>

#include <fmt/format.h>

#include "store/sqlite.h"

namespace store {

namespace detail {

base::Result<SecretLibrary> open_secret_library(const char* file_name) {
    // Never closed: GIO's threads and types stay until the process ends.
    void* library = ::dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // dlerror may return null, which must not reach the formatter as a C string.
        const char* reason = ::dlerror();
        return base::fail(StoreErrorKind::Credential,
                          fmt::format("The keyring's library {} could not be loaded ({}), so no token can be kept in "
                                      "the system's secret store.",
                                      file_name, reason ? reason : "no reason given"));
    }
    // Holds the first name that was not found; later misses do not replace it, so the error names
    // one call.
    const char* missing = nullptr;
    auto take = [&]<class F>(F& call, const char* name) {
        call = reinterpret_cast<F>(::dlsym(library, name));
        if (call == nullptr && missing == nullptr) missing = name;
    };
    SecretLibrary secret{};
    take(secret.password_lookup_binary_sync, "secret_password_lookup_binary_sync");
    take(secret.password_store_binary_sync, "secret_password_store_binary_sync");
    take(secret.password_clear_sync, "secret_password_clear_sync");
    take(secret.value_new, "secret_value_new");
    take(secret.value_get, "secret_value_get");
    take(secret.value_unref, "secret_value_unref");
    if (missing != nullptr)
        return base::fail(StoreErrorKind::Credential,
                          fmt::format("The keyring's library {} lacks {}, so no token can be kept in the system's "
                                      "secret store.",
                                      file_name, missing));
    return secret;
}

}  // namespace detail

base::Result<const SecretLibrary*> secret_library() {
    // A failure is kept as well: a library installed afterwards is found only by a new process.
    static const base::Result<SecretLibrary> opened = detail::open_secret_library("libsecret-1.so.0");
    if (!opened) return std::unexpected(opened.error());
    return &*opened;
}

}  // namespace store
