#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"

namespace base::log {

enum class Level { Off = 0, Error, Warn, Info, Debug, Trace };

std::string_view level_name(Level level);
std::optional<Level> parse_level(std::string_view text);

// A filter such as "warn,quillmarch=info,qm_=info": a bare level is the
// default, "target=level" applies to every target that begins with that
// prefix, and the longest matching prefix wins.
class Filter {
public:
    Filter() = default;
    [[nodiscard]] static Result<Filter> parse(std::string_view text);
    Level level_for(std::string_view target) const;
    bool enabled(Level level, std::string_view target) const { return level != Level::Off && level <= level_for(target); }

private:
    Level m_default = Level::Error;
    std::vector<std::pair<std::string, Level>> m_rules;
};

// The environment variable that overrides the filter when it holds a valid one.
inline constexpr const char* filter_variable = "QUILLMARCH_LOG";

struct Config {
    std::string filter = "warn,quillmarch=info,qm_=info";
    // Honour filter_variable when it parses.
    bool environment_override = true;
    bool to_stderr = true;
    // Appended to when set, for tools and tests that want a plain file.
    std::optional<std::string> file_path;
    // Receives every formatted event (one line with its line break, never
    // with colour codes) after standard error; the application's log file.
    std::function<void(std::string_view)> file_writer;
};

// One event as it is written: "2026-05-04T09:30:12.123456Z  INFO target: message\n".
std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::chrono::system_clock::time_point at);

// Sets up the facility. Safe to call again, e.g. when the file is known later.
[[nodiscard]] Result<void> init(const Config& config);

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);
void flush();

}  // namespace base::log

#ifndef QM_LOG_TARGET
#define QM_LOG_TARGET "quillmarch"
#endif

// Logs under an explicit target, such as a module of a component ("qm_store::migrations").
#define QM_LOG_TO(target, level, ...)                                          \
    do {                                                                       \
        if (::base::log::enabled(level, target))                               \
            ::base::log::write(level, target, ::fmt::format(__VA_ARGS__));     \
    } while (0)
#define QM_LOG(level, ...) QM_LOG_TO(QM_LOG_TARGET, level, __VA_ARGS__)
#define QM_ERROR(...) QM_LOG(::base::log::Level::Error, __VA_ARGS__)
#define QM_WARN(...) QM_LOG(::base::log::Level::Warn, __VA_ARGS__)
#define QM_INFO(...) QM_LOG(::base::log::Level::Info, __VA_ARGS__)
#define QM_DEBUG(...) QM_LOG(::base::log::Level::Debug, __VA_ARGS__)
#define QM_TRACE(...) QM_LOG(::base::log::Level::Trace, __VA_ARGS__)
