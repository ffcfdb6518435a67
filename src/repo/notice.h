#pragma once

// What a view of the repository model has to tell the user: the window that
// shows the view turns each notice into a notification.

#include <cstdint>
#include <optional>
#include <string>

namespace repo {

struct Notice {
    enum class Kind : std::uint8_t { Success, Warning, Error };
    Kind kind = Kind::Success;
    std::optional<std::string> title;
    std::string message;
    friend bool operator==(const Notice&, const Notice&) = default;
};

}  // namespace repo
