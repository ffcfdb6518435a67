#pragma once

// What this process has mapped (/proc/self/maps), for the tests that a
// library waits for its first use.

#include <fstream>
#include <iterator>
#include <string>

namespace qm_test {

inline std::string mapped_files() {
    std::ifstream maps("/proc/self/maps");
    return {std::istreambuf_iterator<char>(maps), {}};
}

}  // namespace qm_test
