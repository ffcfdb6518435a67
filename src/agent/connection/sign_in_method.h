#pragma once

#include <optional>
#include <string>

namespace agent {

// One way of signing in that the agent offered at its start; the chat shows
// it as a button and the agent does the rest while "authenticate" waits.
struct SignInMethod {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    friend bool operator==(const SignInMethod&, const SignInMethod&) = default;
};

}  // namespace agent
