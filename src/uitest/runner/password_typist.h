#pragma once

// The runner's answer to who types into a password field of the built-in
// browser, which it installs as `browser::PasswordTyping`.

#include <cstdint>
#include <string_view>

#include "browser/password_typing.h"
#include "runtime/app.h"

namespace uitest {

// Who types `text` into a password field of the project's page of the
// built-in browser: the agent while a test of the project is recorded by
// calls it sees (not quiet ones), since the recording keeps the password
// aside; the secret store while its replay types that very text from a
// placeholder; else nobody.
browser::PasswordTypist password_typist(std::int64_t project, std::string_view text, bool quiet, runtime::App& app);

}  // namespace uitest
