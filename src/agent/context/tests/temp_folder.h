/*
 * Gives a test a directory under the system's temporary one, with helpers that create files and
 * subfolders in it. The destructor deletes the tree, so the object must outlive the use of the
 * paths it hands out.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace agent::test_support {

// A fresh folder for one test, removed with everything in it afterwards.
class TempFolder {
public:
    TempFolder() {
        std::random_device rd;
        m_path = std::filesystem::temp_directory_path() / fmt::format("qm-ctx-{:x}", rd() ^ (rd() << 1));
        std::filesystem::create_directories(m_path);
        // Needs the directory to exist, so it comes after the creation; links in the temporary
        // path are resolved.
        m_path = std::filesystem::canonical(m_path);
    }
    ~TempFolder() {
        // With an error code a failed removal does not throw, which in a destructor would end the
        // program.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    // A copy would delete the folder while the other object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path write(std::string_view relative, std::string_view content = "") const {
        std::filesystem::path file = m_path / relative;
        std::filesystem::create_directories(file.parent_path());
        // The unnamed stream closes at the end of the statement, so the content is written out
        // before the path is returned.
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }
    std::filesystem::path mkdir(std::string_view relative) const {
        std::filesystem::path dir = m_path / relative;
        std::filesystem::create_directories(dir);
        return dir;
    }

private:
    std::filesystem::path m_path;
};

}  // namespace agent::test_support
