/*
 * Filters log events, formats each one as a single line and sends it to standard error, a callback
 * and a file, as configured. The settings live in one process-wide State that init replaces and
 * write reads, while the open spans are kept per thread and need no lock. A caller asks enabled
 * first, as the logging macros do, because write itself applies no filter. Wherever both locks are
 * taken, State::mutex comes before write_mutex; keep that order or two threads can deadlock.
 */
#include "base/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "base/eintr.h"
#include "base/errno_text.h"
#include "base/quoted_text.h"
#include "base/system_file.h"

namespace base::log {

// The names must stay plain lower-case ASCII: parse_level compares folded input with them, and
// format_line makes them upper case by subtracting 32 from each character.
std::string_view level_name(Level level) {
    switch (level) {
        case Level::Off:
            return "off";
        case Level::Error:
            return "error";
        case Level::Warn:
            return "warn";
        case Level::Info:
            return "info";
        case Level::Debug:
            return "debug";
        case Level::Trace:
            return "trace";
    }
    return "off";
}

// Ignores ASCII case, so "WARNING" folds to "warning" and reads as Warn. Spaces are not removed
// here; Filter::parse trims before it calls.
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

// One bad item fails the whole filter. Empty items are passed over, so "warn,,qm_=info" parses,
// but text made only of commas and blanks is an error. When several bare levels are given, the
// last becomes the default.
Result<Filter> Filter::parse(std::string_view text) {
    Filter filter;
    bool any = false;
    while (!text.empty()) {
        size_t comma = text.find(',');
        std::string_view item = trim(text.substr(0, comma));
        // The last item needs its own case: npos + 1 wraps to 0, so substr would return the same
        // text again and the loop would not end.
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (item.empty()) continue;
        size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            auto level = parse_level(item);
            if (!level) return fail(fmt::format("\"{}\" is not a log level.", item));
            filter.m_default = *level;
        } else {
            std::string_view target = trim(item.substr(0, eq));
            // The split is at the first '=', so "a=b=info" leaves "b=info" as the level and is
            // refused.
            auto level = parse_level(trim(item.substr(eq + 1)));
            if (target.empty() || !level) return fail(fmt::format("\"{}\" is not a log filter rule.", item));
            filter.m_rules.emplace_back(std::string(target), *level);
        }
        any = true;
    }
    if (!any) return fail("The log filter is empty.");
    return filter;
}

// With "warn,qm_=info,qm_store=debug", the target "qm_store::migrations" matches qm_ (3
// characters) and then qm_store (8), giving Debug; "net" matches neither and gets Warn. Of two
// rules with the same prefix the later one wins, through the >=.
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

std::string quoted(std::string_view text) { return quoted_text(text, log_quote_rules); }

namespace {

// The spans of this thread, outermost first.
thread_local std::vector<const SpanRecord*> t_spans;

// "a=1 b=2", after a space too when `leading_space`.
void append_fields(std::string& out, std::span<const Field> fields, bool leading_space) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0 || leading_space) out += ' ';
        out += fields[i].name;
        out += '=';
        out += fields[i].value;
    }
}

}  // namespace

// The list holds a pointer into this object, so the span must stay at its address and be destroyed
// on the thread that made it.
Span::Span(std::string name, std::vector<Field> fields) : m_record{std::move(name), std::move(fields)} {
    t_spans.push_back(&m_record);
}

Span::~Span() {
    // Spans usually end in the reverse order of their start; look from the end.
    for (auto it = t_spans.rbegin(); it != t_spans.rend(); ++it) {
        if (*it == &m_record) {
            // A reverse iterator's base() lies one past the element it refers to; stepping on once
            // first makes base() point at the element itself.
            t_spans.erase(std::next(it).base());
            break;
        }
    }
}

std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::chrono::system_clock::time_point at, std::span<const Field> fields,
                        std::span<const SpanRecord* const> spans) {
    using namespace std::chrono;
    std::string time = "<unknown time>";
    auto since_epoch = duration_cast<microseconds>(at.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(since_epoch / 1'000'000);
    long micros = static_cast<long>(since_epoch % 1'000'000);
    // Division truncates toward zero, so a time before 1970 leaves a negative remainder. One
    // microsecond before the epoch gives 0 seconds and -1, which becomes -1 seconds and 999999,
    // printed as 23:59:59.999999.
    if (micros < 0) {
        micros += 1'000'000;
        --seconds;
    }
    std::tm utc{};
    if (gmtime_r(&seconds, &utc)) {
        time = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", utc.tm_year + 1900, utc.tm_mon + 1,
                           utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, micros);
    }
    std::string upper(level_name(level));
    for (char& c : upper) c = static_cast<char>(c - 32);
    // The level is padded to five characters (" INFO"), the width that write relies on when it
    // colours it.
    std::string line = fmt::format("{} {:>5} ", time, upper);
    if (!spans.empty()) {
        for (const SpanRecord* span : spans) {
            line += span->name;
            if (!span->fields.empty()) {
                line += '{';
                append_fields(line, span->fields, false);
                line += '}';
            }
            line += ':';
        }
        line += ' ';
    }
    line += target;
    line += ": ";
    line += message;
    append_fields(line, fields, true);
    line += '\n';
    return line;
}

namespace {

// The settings here also serve events logged before the first init. The shared mutex guards them:
// init takes it exclusively, the others share it.
struct State {
    std::shared_mutex mutex;
    Filter filter = *Filter::parse("warn,quillmarch=info,qm_=info");
    bool to_stderr = true;
    // Decided again at every init, when standard error may have been moved.
    bool colour = colour_wanted(::isatty(STDERR_FILENO) == 1, std::getenv("NO_COLOR"));
    std::function<void(std::string_view)> file_writer;
    std::FILE* file = nullptr;
    // Serialises output so that lines of different threads never interleave.
    std::mutex write_mutex;
};

State& state() {
    // Never destroyed: threads that outlive main (a detached capture, a
    // reader still draining a pipe) log while the exit handlers run.
    static State& s = *new State;
    return s;
}

std::string_view colour_of(Level level) {
    switch (level) {
        case Level::Error:
            return "\x1b[31m";
        case Level::Warn:
            return "\x1b[33m";
        case Level::Info:
            return "\x1b[32m";
        case Level::Debug:
            return "\x1b[34m";
        case Level::Trace:
            return "\x1b[35m";
        case Level::Off:
            return "";
    }
    return "";
}

// Loops because ::write may accept only part of the text.
void write_stderr(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = retry_on_eintr([&] { return ::write(STDERR_FILENO, text.data(), text.size()); });
        // A closed or full standard error must not take the program down.
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace

bool colour_wanted(bool stderr_is_terminal, const char* no_color) {
    return stderr_is_terminal && !(no_color && *no_color);
}

// A filter in the config that does not parse returns before anything changes. A file that cannot
// be opened is reported only at the end, after the other settings are in force, so logging goes on
// without a file.
Result<void> init(const Config& config) {
    auto filter = Filter::parse(config.filter);
    if (!filter) return std::unexpected(std::move(filter).error());
    if (config.environment_override) {
        if (const char* env = std::getenv(filter_variable); env && *env) {
            // An override that does not parse is ignored and the configured filter stays.
            if (auto from_env = Filter::parse(env)) filter = std::move(from_env);
        }
    }
    std::FILE* file = nullptr;
    std::string file_error;
    if (config.file_path) {
        file = open_appended_file(*config.file_path);
        if (!file) file_error = base::errno_text(errno);
    }
    const char* no_color = std::getenv("NO_COLOR");
    State& s = state();
    std::unique_lock lock(s.mutex);
    std::lock_guard write_lock(s.write_mutex);
    s.filter = *filter;
    s.to_stderr = config.to_stderr;
    s.colour = colour_wanted(::isatty(STDERR_FILENO) == 1, no_color);
    s.file_writer = config.file_writer;
    // The exclusive lock means no writer is still using the old file when it is closed.
    if (s.file) std::fclose(s.file);
    s.file = file;
    if (!file_error.empty())
        return fail(fmt::format("The log file {} could not be opened: {}", *config.file_path, file_error));
    return {};
}

bool enabled(Level level, std::string_view target) {
    std::shared_lock lock(state().mutex);
    return state().filter.enabled(level, target);
}

// Lets QM_EVENT_TO pass its fields as a braced list; the span is valid because the list outlives
// this call.
void write(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
    write(level, target, message, std::span<const Field>(fields.begin(), fields.size()));
}

// The line is built before the locks are taken, which keeps them short but lets lines of different
// threads appear slightly out of time order.
void write(Level level, std::string_view target, std::string_view message, std::span<const Field> fields) {
    std::string line = format_line(level, target, message, std::chrono::system_clock::now(), fields, t_spans);
    State& s = state();
    std::shared_lock lock(s.mutex);
    std::lock_guard write_lock(s.write_mutex);
    if (s.to_stderr) {
        if (s.colour) {
            // Only the level is coloured; the rest of the line stays plain.
            size_t level_at = line.find(' ') + 1;
            // The usual timestamp has 27 characters and no space, so the level starts at 28 and
            // fills 28 to 32.
            std::string coloured = line.substr(0, level_at);
            coloured += colour_of(level);
            coloured += line.substr(level_at, 5);
            coloured += "\x1b[0m";
            coloured += line.substr(level_at + 5);
            write_stderr(coloured);
        } else {
            write_stderr(line);
        }
    }
    // Called with both locks held, so the callback must not log, flush or call init: write_mutex
    // is not recursive.
    if (s.file_writer) s.file_writer(line);
    if (s.file) {
        std::fwrite(line.data(), 1, line.size(), s.file);
        // Hands each line to the system at once, so it is not lost in the stdio buffer if the
        // process dies.
        std::fflush(s.file);
    }
}

// Only the file has a buffer to empty here; standard error is written directly.
void flush() {
    State& s = state();
    std::shared_lock lock(s.mutex);
    std::lock_guard write_lock(s.write_mutex);
    if (s.file) std::fflush(s.file);
}

}  // namespace base::log
