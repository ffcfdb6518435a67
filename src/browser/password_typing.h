#pragma once

// Who may type into a password field of the built-in browser. Agents never
// may, except where the program keeps the password: a UI test typing it
// while it is recorded, and its replay typing the kept password again. The
// UI test runner installs the answer; without it every password field is
// refused.

#include <cstdint>
#include <functional>
#include <string_view>

#include "runtime/app.h"
#include "runtime/hooks.h"

namespace browser {

struct PasswordTyping {
    std::function<bool(std::int64_t project_id, std::string_view text, bool quiet, runtime::App& app)> allows;
};
QM_HOOK(browser, PasswordTyping);

}  // namespace browser
