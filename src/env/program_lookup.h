#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace env {

// Finds outside programs in the folders of PATH. Answers for bare names are
// kept for 5 seconds. The process-wide lookup behind env::find_program reads
// PATH from the login environment; tests make their own with a PATH and a
// clock of their choosing.
class ProgramLookup {
public:
    using Clock = std::chrono::steady_clock;
    using VarReader = std::function<std::optional<std::string>(std::string_view)>;
    using Now = std::function<Clock::time_point()>;

    explicit ProgramLookup(VarReader read_var, Now now = Clock::now);

    // A name holding "/" is a path and is tried as it is (a relative one
    // against the current folder), every time. A bare name is tried in each
    // folder of PATH in order; an empty entry stands for the current folder.
    // The answer is the candidate as built, not made absolute or canonical.
    std::optional<std::filesystem::path> find_program(std::string_view name);
    void clear_cache();

private:
    struct Entry {
        Clock::time_point looked_at;
        std::optional<std::filesystem::path> found;
    };
    VarReader m_read_var;
    Now m_now;
    std::mutex m_mutex;
    // Keyed by the name as asked, byte for byte.
    std::optional<std::map<std::string, Entry, std::less<>>> m_cache;
};

// The paths to try for one name in one place. Linux has no executable
// extensions, so that is the path itself.
std::vector<std::filesystem::path> program_candidates(const std::filesystem::path& path);

// The process-wide lookup over the login environment's PATH.
std::optional<std::filesystem::path> find_program(std::string_view name);
void clear_program_cache();

}  // namespace env
