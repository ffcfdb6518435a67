#include "base/error.h"

namespace base {

std::string Error::with_causes() const {
    std::string out = m_messages.front();
    for (size_t i = 1; i < m_messages.size(); ++i) {
        out += ": ";
        out += m_messages[i];
    }
    return out;
}

}  // namespace base
