#pragma once

#include <chrono>
#include <concepts>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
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
    bool enabled(Level level, std::string_view target) const {
        return level != Level::Off && level <= level_for(target);
    }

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

// One name=value pair of an event or a span, its value as it is written.
struct Field {
    std::string name;
    std::string value;
};

// Text as a field writes it: in double quotes, with backslash escapes for
// quotes, backslashes and control characters, so that a value from outside
// can neither break the line nor pass for another field.
std::string quoted(std::string_view text);

// A field: numbers and booleans as they are, everything else (text first)
// quoted.
template <class T>
Field field(std::string name, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return {std::move(name), value ? "true" : "false"};
    } else if constexpr (std::is_arithmetic_v<T>) {
        return {std::move(name), fmt::format("{}", value)};
    } else if constexpr (std::convertible_to<const T&, std::string_view>) {
        return {std::move(name), quoted(std::string_view(value))};
    } else {
        return {std::move(name), quoted(fmt::format("{}", value))};
    }
}

// A span as it is written: its name and its fields.
struct SpanRecord {
    std::string name;
    std::vector<Field> fields;
};

// While it lives, the events that its thread writes lie in it: their lines
// carry "name{a=1 b=2}:" (without braces when it has no fields) before the
// target, the outermost span first. Spans nest. A span belongs to the
// thread and the scope that made it: never keep one across a co_await,
// where other work would run inside it.
class Span {
public:
    explicit Span(std::string name, std::vector<Field> fields = {});
    ~Span();
    Span(const Span&) = delete;
    Span& operator=(const Span&) = delete;

private:
    SpanRecord m_record;
};

// One event as it is written:
// "2026-05-04T09:30:12.123456Z  INFO outer{id=3}:inner: target: message a=1 b=\"x\"\n".
std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::chrono::system_clock::time_point at, std::span<const Field> fields = {},
                        std::span<const SpanRecord* const> spans = {});

// Whether standard error's lines get coloured levels: only on a terminal, and
// never while NO_COLOR holds any text (https://no-color.org).
bool colour_wanted(bool stderr_is_terminal, const char* no_color);

// Sets up the facility. Safe to call again, e.g. when the file is known later.
[[nodiscard]] Result<void> init(const Config& config);

bool enabled(Level level, std::string_view target);
// Writes the event with its fields, in the current thread's spans.
void write(Level level, std::string_view target, std::string_view message, std::span<const Field> fields = {});
void write(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields);
void flush();

}  // namespace base::log

#ifndef QM_LOG_TARGET
#define QM_LOG_TARGET "quillmarch"
#endif

// Logs under an explicit target, such as a module of a component ("qm_store::migrations").
#define QM_LOG_TO(target, level, ...)                                                                           \
    do {                                                                                                        \
        if (::base::log::enabled(level, target)) ::base::log::write(level, target, ::fmt::format(__VA_ARGS__)); \
    } while (0)
#define QM_LOG(level, ...) QM_LOG_TO(QM_LOG_TARGET, level, __VA_ARGS__)
// An event with name=value fields after its message:
//   QM_EVENT(Level::Info, "agent started", base::log::field("pid", pid), base::log::field("agent", id));
#define QM_EVENT_TO(target, level, message, ...)                                                            \
    do {                                                                                                    \
        if (::base::log::enabled(level, target)) ::base::log::write(level, target, message, {__VA_ARGS__}); \
    } while (0)
#define QM_EVENT(level, message, ...) QM_EVENT_TO(QM_LOG_TARGET, level, message, __VA_ARGS__)
#define QM_ERROR(...) QM_LOG(::base::log::Level::Error, __VA_ARGS__)
#define QM_WARN(...) QM_LOG(::base::log::Level::Warn, __VA_ARGS__)
#define QM_INFO(...) QM_LOG(::base::log::Level::Info, __VA_ARGS__)
#define QM_DEBUG(...) QM_LOG(::base::log::Level::Debug, __VA_ARGS__)
#define QM_TRACE(...) QM_LOG(::base::log::Level::Trace, __VA_ARGS__)
