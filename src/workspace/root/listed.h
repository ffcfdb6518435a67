#pragma once

// The names a question or a notice lists, as a sentence has them: "a",
// "a and b", "a, b and c".

#include <string>
#include <vector>

namespace workspace {

inline std::string listed(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
        out += names[i];
    }
    return out;
}

}  // namespace workspace
