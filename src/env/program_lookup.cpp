#include "env/program_lookup.h"

#include "env/login_env.h"
#include "platform/process.h"

namespace env {

namespace fs = std::filesystem;

namespace {

// A candidate is taken when it is a regular file (links followed) with execute permission.
std::optional<fs::path> first_taken(const fs::path& place) {
    for (auto& candidate : program_candidates(place))
        if (platform::is_executable_file(candidate)) return candidate;
    return std::nullopt;
}

}  // namespace

std::vector<fs::path> program_candidates(const fs::path& path) { return {path}; }

ProgramLookup::ProgramLookup(VarReader read_var, Now now) : m_read_var(std::move(read_var)), m_now(std::move(now)) {}

std::optional<fs::path> ProgramLookup::find_program(std::string_view name) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string_view::npos) return first_taken(fs::path(name));

    const Clock::time_point t0 = m_now();
    {
        std::lock_guard lock(m_mutex);
        if (m_cache) {
            if (auto it = m_cache->find(name); it != m_cache->end()) {
                // Young enough (whole seconds of age at most 4), or made by a
                // lookup that began after this one.
                auto age = std::chrono::duration_cast<std::chrono::seconds>(t0 - it->second.looked_at);
                if (age.count() <= 4 || it->second.looked_at > t0) return it->second.found;
            }
        }
    }

    std::optional<std::string> path = m_read_var("PATH");
    if (!path) return std::nullopt;

    // The disk is searched without the lock.
    std::optional<fs::path> found;
    std::string_view rest = *path;
    for (;;) {
        size_t colon = rest.find(':');
        std::string_view entry = rest.substr(0, colon);
        fs::path folder = entry.empty() ? fs::path(".") : fs::path(entry);
        found = first_taken(folder / name);
        if (found || colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }

    std::lock_guard lock(m_mutex);
    if (!m_cache) m_cache.emplace();
    m_cache->insert_or_assign(std::string(name), Entry{.looked_at = t0, .found = found});
    return found;
}

void ProgramLookup::clear_cache() {
    std::lock_guard lock(m_mutex);
    m_cache.reset();
}

namespace {

ProgramLookup& process_lookup() {
    // Never destroyed, so that lookups from threads still running at exit stay safe.
    static ProgramLookup* lookup = new ProgramLookup([](std::string_view name) -> std::optional<std::string> {
        auto value = get_var(name);
        if (!value) return std::nullopt;
        return std::string(*value);
    });
    return *lookup;
}

}  // namespace

std::optional<fs::path> find_program(std::string_view name) { return process_lookup().find_program(name); }
void clear_program_cache() { process_lookup().clear_cache(); }

}  // namespace env
