#pragma once

// A benchmark's own temporary folder: made empty under the system's
// temporary folder, filled by the benchmark, removed with everything in it
// when the holder goes. Its root is opened as a folder the user named would
// be, since the benchmark named it itself.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "platform/root.h"

namespace bench_support {

class ScratchTree {
public:
    // `stem` names the folder ("qm-search-bench"), a unique end added.
    explicit ScratchTree(const std::string& stem) {
        std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) std::abort();
        m_path = pattern;
    }
    ~ScratchTree() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchTree(const ScratchTree&) = delete;
    ScratchTree& operator=(const ScratchTree&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& below) const { return m_path / below; }

    platform::Root root() const {
        auto opened = platform::Root::open(platform::NamedFolder::user_named(m_path));
        if (!opened) std::abort();
        return std::move(*opened);
    }

private:
    std::filesystem::path m_path;
};

}  // namespace bench_support
