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

enum class PasswordTypist : std::uint8_t {
    // The field refuses the text.
    nobody,
    // The agent, while its test is recorded: it knows the text, and the page
    // it fills stays its own.
    agent,
    // The replay, from the secret store: the text is the user's, which the
    // agent never saw, so the page then keeps the agent's scripts off as it
    // does after the user's own typing.
    secret_store,
};

struct PasswordTyping {
    std::function<PasswordTypist(std::int64_t project_id, std::string_view text, bool quiet, runtime::App& app)> who;
};
QM_HOOK(browser, PasswordTyping);

}  // namespace browser
