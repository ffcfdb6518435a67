#pragma once

// The failures this component reports itself, beside those of the models
// it draws.

#include <string_view>

namespace agent {

enum class PanelViewsErrorKind {
    // An input cannot be used as given.
    Refused = 1,
    // A file or process the component uses failed.
    Io,
};
std::string_view error_domain(PanelViewsErrorKind);

}  // namespace agent
