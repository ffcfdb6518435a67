#include "base/log.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>

namespace base::log {

std::string_view level_name(Level level) {
    switch (level) {
    case Level::Off: return "off";
    case Level::Error: return "error";
    case Level::Warn: return "warn";
    case Level::Info: return "info";
    case Level::Debug: return "debug";
    case Level::Trace: return "trace";
    }
    return "off";
}

std::optional<Level> parse_level(std::string_view text) {
    std::string lower;
    for (char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    for (Level l : {Level::Off, Level::Error, Level::Warn, Level::Info, Level::Debug, Level::Trace})
        if (lower == level_name(l)) return l;
    if (lower == "warning") return Level::Warn;
    return std::nullopt;
}

static std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

Result<Filter> Filter::parse(std::string_view text) {
    Filter filter;
    bool any = false;
    while (!text.empty()) {
        size_t comma = text.find(',');
        std::string_view item = trim(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (item.empty()) continue;
        size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            auto level = parse_level(item);
            if (!level) return fail(fmt::format("\"{}\" is not a log level.", item));
            filter.m_default = *level;
        } else {
            std::string_view target = trim(item.substr(0, eq));
            auto level = parse_level(trim(item.substr(eq + 1)));
            if (target.empty() || !level) return fail(fmt::format("\"{}\" is not a log filter rule.", item));
            filter.m_rules.emplace_back(std::string(target), *level);
        }
        any = true;
    }
    if (!any) return fail("The log filter is empty.");
    return filter;
}

Level Filter::level_for(std::string_view target) const {
    Level level = m_default;
    size_t best = 0;
    bool matched = false;
    for (const auto& [prefix, rule] : m_rules) {
        if (target.starts_with(prefix) && (!matched || prefix.size() >= best)) {
            level = rule;
            best = prefix.size();
            matched = true;
        }
    }
    return level;
}

namespace {

struct State {
    std::shared_mutex mutex;
    Filter filter = *Filter::parse("warn,quillmarch=info,qm_=info");
    std::shared_ptr<spdlog::logger> logger;
};

State& state() {
    static State s;
    return s;
}

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
    case Level::Error: return spdlog::level::err;
    case Level::Warn: return spdlog::level::warn;
    case Level::Info: return spdlog::level::info;
    case Level::Debug: return spdlog::level::debug;
    case Level::Trace: return spdlog::level::trace;
    case Level::Off: return spdlog::level::off;
    }
    return spdlog::level::off;
}

std::shared_ptr<spdlog::logger> make_logger(const Config& config, std::string* file_error) {
    std::vector<spdlog::sink_ptr> sinks;
    if (config.to_stderr) {
        const char* no_color = std::getenv("NO_COLOR");
        auto sink = std::make_shared<spdlog::sinks::ansicolor_stderr_sink_mt>(
            no_color && *no_color ? spdlog::color_mode::never : spdlog::color_mode::automatic);
        sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("[%Y-%m-%dT%H:%M:%SZ %^%v%$", spdlog::pattern_time_type::utc));
        sinks.push_back(sink);
    }
    if (config.file_path) {
        try {
            auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(*config.file_path, false);
            sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("[%Y-%m-%dT%H:%M:%SZ %v", spdlog::pattern_time_type::utc));
            sinks.push_back(sink);
        } catch (const std::exception& e) {
            *file_error = e.what();
        }
    }
    auto logger = std::make_shared<spdlog::logger>("quillmarch", sinks.begin(), sinks.end());
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::warn);
    return logger;
}

}  // namespace

Result<void> init(const Config& config) {
    auto filter = Filter::parse(config.filter);
    if (!filter) return std::unexpected(std::move(filter).error());
    if (config.environment_override) {
        if (const char* env = std::getenv(filter_variable); env && *env) {
            if (auto from_env = Filter::parse(env)) filter = std::move(from_env);
        }
    }
    std::string file_error;
    auto logger = make_logger(config, &file_error);
    {
        std::unique_lock lock(state().mutex);
        state().filter = *filter;
        if (state().logger) state().logger->flush();
        state().logger = std::move(logger);
    }
    if (!file_error.empty())
        return fail(fmt::format("The log file {} could not be opened: {}", *config.file_path, file_error));
    return {};
}

bool enabled(Level level, std::string_view target) {
    std::shared_lock lock(state().mutex);
    return state().filter.enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message) {
    std::shared_ptr<spdlog::logger> logger;
    {
        std::shared_lock lock(state().mutex);
        logger = state().logger;
    }
    if (!logger) {
        // Before init: standard error only, so that nothing is lost.
        Config config;
        config.environment_override = false;
        std::string ignored;
        auto fresh = make_logger(config, &ignored);
        std::unique_lock lock(state().mutex);
        if (!state().logger) state().logger = fresh;
        logger = state().logger;
    }
    std::string upper(level_name(level));
    for (char& c : upper) c = static_cast<char>(c - 32);
    logger->log(spdlog::source_loc{}, to_spdlog(level), "{:<5} {}] {}", upper, target, message);
}

void flush() {
    std::shared_lock lock(state().mutex);
    if (state().logger) state().logger->flush();
}

}  // namespace base::log
