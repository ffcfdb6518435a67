#pragma once

// libsecret, the Secret Service's client, opened with the first credential
// read, saved or removed: linked into the program, it was mapped and
// relocated at every start, though a session that asks the keyring nothing
// is common. Its calls go through the table below; the program is not linked
// against it, so a call made around the table does not link.

#include <libsecret/secret.h>

#include "base/error.h"

namespace store {

struct SecretLibrary {
    decltype(&::secret_password_lookup_binary_sync) password_lookup_binary_sync;
    decltype(&::secret_password_store_binary_sync) password_store_binary_sync;
    decltype(&::secret_password_clear_sync) password_clear_sync;
    decltype(&::secret_value_new) value_new;
    decltype(&::secret_value_get) value_get;
    decltype(&::secret_value_unref) value_unref;
};

// The library, opened once (every thread sees the same outcome); an error in
// words when it is missing or lacks a call. Opening it reads files: never on
// the UI thread.
[[nodiscard]] base::Result<const SecretLibrary*> secret_library();

namespace detail {
// The same under another file name, for the test of a missing library.
[[nodiscard]] base::Result<SecretLibrary> open_secret_library(const char* file_name);
}  // namespace detail

}  // namespace store
