#pragma once

// The benchmarks' own scratch files, made and read in the folders they made
// for themselves (a temporary folder, the process's own /proc files), as the
// tests' fixtures make theirs. A benchmark's body measures the program's
// doors; what it sets up, and the bare baselines it is compared with, go
// through bench/support, so that a bench file names no banned call itself.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace bench_support {

// A scratch file written from its start (or at its end with std::ios::app),
// its folders made first.
inline std::ofstream scratch_stream(const std::filesystem::path& path,
                                    std::ios::openmode mode = std::ios::out | std::ios::binary) {
    std::error_code ignored;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
    return std::ofstream(path, mode | std::ios::out);
}

// A scratch folder and the folders above it, as create_directories makes
// them: true when one had to be made.
inline bool scratch_folders(const std::filesystem::path& path) { return std::filesystem::create_directories(path); }
inline bool scratch_folders(const std::filesystem::path& path, std::error_code& error) {
    return std::filesystem::create_directories(path, error);
}

// A scratch file, a fixture shipped beside the benchmarks or one of the
// process's own /proc files, read as a stream.
inline std::ifstream scratch_input(const std::filesystem::path& path,
                                   std::ios::openmode mode = std::ios::in | std::ios::binary) {
    return std::ifstream(path, mode | std::ios::in);
}

// The whole of a scratch file; empty when it cannot be read.
inline std::string scratch_text(const std::filesystem::path& path) {
    std::ifstream in = scratch_input(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether anything is at `path`, and a file's size (0 when it cannot be told).
inline bool scratch_exists(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}
inline std::uintmax_t scratch_size(const std::filesystem::path& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// Every regular file below `root`, in no set order.
inline std::vector<std::filesystem::path> scratch_files_below(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file(error)) files.push_back(it->path());
    return files;
}

// The entries of `folder` (not below it), in no set order.
inline std::vector<std::filesystem::path> scratch_entries(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> entries;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        entries.push_back(it->path());
    return entries;
}

// Every folder below `root`, in no set order.
inline std::vector<std::filesystem::path> scratch_folders_below(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->is_directory(error)) folders.push_back(it->path());
    return folders;
}

inline void scratch_set_modified(const std::filesystem::path& path, std::filesystem::file_time_type when) {
    std::error_code ignored;
    std::filesystem::last_write_time(path, when, ignored);
}

// The system's own calls on a scratch file, the bare baselines the
// program's doors are measured against.
inline int bare_open(const std::filesystem::path& path, int flags, mode_t mode = 0644) {
    return ::open(path.c_str(), flags, mode);
}
inline int bare_stat(const std::filesystem::path& path, struct stat& facts) { return ::stat(path.c_str(), &facts); }
inline int bare_lstat(const std::filesystem::path& path, struct stat& facts) { return ::lstat(path.c_str(), &facts); }
inline DIR* bare_opendir(const std::filesystem::path& path) { return ::opendir(path.c_str()); }

}  // namespace bench_support
