#include "uitest/suite_run.h"

#include <signal.h>
#include <sys/types.h>

#include <charconv>
#include <cstring>
#include <span>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/log.h"
#include "base/thread_name.h"
#include "base/utf8.h"
#include "env/login_env.h"
#include "platform/make_folders.h"
#include "platform/path_looks.h"
#include "platform/process.h"
#include "platform/read_file.h"
#include "uitest/suite_command.h"
#include "uitest/suite_read.h"

namespace uitest {

namespace fs = std::filesystem;

SuiteRunHandle::SuiteRunHandle(Sleep sleep) : m_sleep(std::move(sleep)) {
    if (!m_sleep) m_sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
}

namespace {

// The live output is cut back to its last 204800 bytes whenever it grows
// past 409600.
constexpr std::size_t live_most = 409600;
constexpr std::size_t live_kept = 204800;
// The live output's buffer: its pages are touched only as output fills
// them, and a run moves its kept end to the front once per few megabytes.
constexpr std::size_t live_capacity = std::size_t{4} << 20;

}  // namespace

std::string SuiteRunHandle::live_output_tail(std::size_t n) const {
    std::lock_guard guard(m_live_lock);
    const std::string_view live = live_locked();
    std::size_t feeds = 0;
    for (std::size_t at = live.size(); at > 0; --at) {
        if (live[at - 1] == '\n' && ++feeds == n + 1) return std::string(live.substr(at));
    }
    return std::string(live);
}

std::span<char> SuiteRunHandle::live_room(std::size_t pending, std::size_t need) {
    // Only the reader moves the end or the buffer, so it reads them unlocked.
    if (m_live_capacity - m_live_end >= pending + need)
        return {m_live.get() + m_live_end, m_live_capacity - m_live_end};
    std::lock_guard guard(m_live_lock);
    const std::size_t kept = m_live_end - m_live_from + pending;
    const std::size_t capacity = std::max(live_capacity, kept + need);
    if (capacity > m_live_capacity) {
        auto grown = std::make_unique_for_overwrite<char[]>(capacity);
        if (kept) std::memcpy(grown.get(), m_live.get() + m_live_from, kept);
        m_live = std::move(grown);
        m_live_capacity = capacity;
    } else {
        std::memmove(m_live.get(), m_live.get() + m_live_from, kept);
    }
    m_live_end -= m_live_from;
    m_live_from = 0;
    return {m_live.get() + m_live_end, m_live_capacity - m_live_end};
}

void SuiteRunHandle::publish_live(std::size_t size) {
    std::lock_guard guard(m_live_lock);
    m_live_end += size;
    if (m_live_end - m_live_from <= live_most) return;
    const std::string_view all(m_live.get(), m_live_end);
    std::size_t cut = m_live_end - live_kept;
    while (cut > m_live_from && base::is_utf8_continuation(all, cut)) --cut;
    m_live_from = cut;
}

void SuiteRunHandle::clear_live() {
    std::lock_guard guard(m_live_lock);
    m_live_from = 0;
    m_live_end = 0;
}

void kill_tree(std::uint32_t pid, int signal) {
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) return;
    ::kill(-static_cast<pid_t>(pid), signal);
}

bool process_group_alive(std::uint32_t pgid) {
    auto entries = platform::folder_entries("/proc", platform::Links::Refused);
    if (!entries) return false;
    for (const platform::FolderEntry& entry : *entries) {
        const std::string& name = entry.name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        auto read = platform::read_named_file(fs::path("/proc") / name / "stat", 64 * 1024);
        if (!read || read->empty()) continue;
        const std::string stat = read->substr(0, read->find('\n'));
        // After the name in parentheses: state, parent, group.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size()) continue;
        const char state = stat[close + 2];
        std::size_t field = close + 2;
        for (int skip = 0; skip < 2 && field != std::string::npos; ++skip) field = stat.find(' ', field + 1);
        if (field == std::string::npos) continue;
        std::uint32_t group = 0;
        const char* begin = stat.data() + field + 1;
        std::from_chars(begin, stat.data() + stat.size(), group);
        if (group == pgid && state != 'Z' && state != 'X') return true;
    }
    return false;
}

void kill_again_after_grace(std::shared_ptr<SuiteRunState> state, std::uint32_t pid,
                            const SuiteRunHandle::Sleep& sleep) {
    sleep(stop_grace);
    bool same = false;
    {
        std::lock_guard guard(state->lock);
        same = state->pid == pid;
    }
    // The leader may have ended while a member that ignored SIGTERM lives on;
    // the group's id cannot be taken by another process while it does.
    if (same || process_group_alive(pid)) kill_tree(pid, SIGKILL);
}

namespace {

void stop_now_and_after_grace(const std::shared_ptr<SuiteRunState>& state, std::uint32_t pid,
                              SuiteRunHandle::Sleep sleep) {
    kill_tree(pid, SIGTERM);
    std::thread([state, pid, sleep = std::move(sleep)] {
        base::set_current_thread_name("suite-stop");
        kill_again_after_grace(state, pid, sleep);
    }).detach();
}

}  // namespace

void stop_suite_run(SuiteRunHandle& handle) {
    handle.m_stopped = true;
    std::optional<std::uint32_t> pid;
    {
        std::lock_guard guard(handle.m_state->lock);
        pid = handle.m_state->pid;
    }
    if (pid) stop_now_and_after_grace(handle.m_state, *pid, handle.m_sleep);
}

std::string output_tail(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return std::string(text);
    std::size_t cut = text.size() - bytes;
    while (cut > 0 && base::is_utf8_continuation(text, cut)) --cut;
    return std::string(text.substr(cut));
}

namespace {

// Most output holds neither escapes nor carriage returns.
bool needs_cleaning(std::string_view piece) {
    return std::memchr(piece.data(), '\x1b', piece.size()) || std::memchr(piece.data(), '\r', piece.size());
}

}  // namespace

std::size_t clean_output_in_place(std::span<char> piece) {
    if (!needs_cleaning(std::string_view(piece.data(), piece.size()))) return piece.size();
    // Nothing grows, so the cleaned bytes never overtake the ones still to read.
    std::size_t out = 0;
    // Where the current line of this piece's output began.
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < piece.size(); ++i) {
        const char c = piece[i];
        if (c == '\x1b') {
            if (i + 1 >= piece.size()) break;
            const char next = piece[i + 1];
            if (next == ']') {
                const auto* bell =
                    static_cast<const char*>(std::memchr(piece.data() + i + 2, '\x07', piece.size() - i - 2));
                i = bell ? std::size_t(bell - piece.data()) : piece.size();
            } else if (next == '[') {
                std::size_t j = i + 2;
                while (j < piece.size() && !(piece[j] >= 64 && piece[j] <= 126)) ++j;
                i = j;
            } else {
                ++i;
            }
        } else if (c == '\r') {
            if (i + 1 < piece.size() && piece[i + 1] == '\n') {
                piece[out++] = '\n';
                line_start = out;
                ++i;
            } else {
                out = line_start;
            }
        } else {
            piece[out++] = c;
            if (c == '\n') line_start = out;
        }
    }
    return out;
}

std::string clean_output(std::string piece) {
    piece.resize(clean_output_in_place(piece));
    return piece;
}

namespace {

// The text of the bytes read so far, and how many bytes at their end are a
// character cut off, which waits for the next read. Valid text is a view of
// the bytes themselves; otherwise every ill-formed sequence, with the cut-off
// bytes, becomes U+FFFD in `lossy`.
struct Taken {
    std::string_view text;
    std::size_t carried = 0;
};

Taken take_text(std::string_view bytes, std::string& lossy) {
    std::size_t start = bytes.size();
    for (std::size_t back = 0; back < 3 && start > 0; ++back) {
        --start;
        if (!base::is_utf8_continuation(bytes, start)) break;
    }
    std::size_t keep = bytes.size();
    if (start < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[start]);
        const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (need > bytes.size() - start) keep = start;
    }
    if (base::is_valid_utf8(bytes.substr(0, keep))) return {bytes.substr(0, keep), bytes.size() - keep};
    lossy = base::lossy_utf8(bytes);
    return {lossy, 0};
}

// Sixteen bytes at a time, through the compiler's vector types so that
// every target gets its own instructions.
using Block = unsigned char __attribute__((vector_size(16)));

// How many bytes at the start are ASCII other than an escape or a carriage
// return: text that is valid and needs no cleaning, as nearly all of a
// suite's output is, found in one pass instead of a check and two searches.
std::size_t plain_prefix(std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t at = 0;
    for (; at + 64 <= bytes.size(); at += 64) {
        Block odd{};
        for (std::size_t k = 0; k < 64; k += 16) {
            Block block;
            std::memcpy(&block, p + at + k, sizeof block);
            // A byte's high bit: not ASCII, or a match.
            odd |= block | Block(block == 0x1b) | Block(block == '\r');
        }
        std::uint64_t halves[2];
        std::memcpy(halves, &odd, sizeof halves);
        if ((halves[0] | halves[1]) & 0x8080808080808080ULL) break;
    }
    for (; at < bytes.size(); ++at) {
        const auto c = static_cast<unsigned char>(p[at]);
        if (c >= 0x80 || c == 0x1b || c == '\r') break;
    }
    return at;
}

std::int64_t now_ms() {
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    return std::max<std::int64_t>(0, since.count());
}

}  // namespace

SuiteResult run_suite(const Suite& suite, const std::vector<Case>& again, const std::optional<SuiteResult>& last,
                      const fs::path& result_dir, SuiteRunHandle& handle) {
    SuiteResult result;
    result.started_at = now_ms();
    const auto started = std::chrono::steady_clock::now();

    // Without the folder the suite still runs and its output is read; only
    // its report file is missed.
    (void)platform::make_folders(result_dir);
    std::error_code ec;
    const fs::path report = result_dir / "results";
    fs::remove(report, ec);

    const std::string command = suite_command(suite, again, report);
    platform::ProcessSpec spec;
    spec.program = "/bin/sh";
    // Standard error joins standard output first, so that both arrive in order.
    std::string script = "exec 2>&1\n";
    script += command;
    spec.arguments = {"-c", std::move(script)};
    spec.working_dir = suite.folder;
    spec.environment = env::login_env();
    std::vector<std::pair<std::string, std::string>> extra = suite_env(suite, report);
    extra.emplace_back("NO_COLOR", "1");
    extra.emplace_back("CARGO_TERM_COLOR", "never");
    for (auto& [name, value] : extra) spec.environment.insert_or_assign(std::move(name), std::move(value));
    spec.stdin_mode = platform::Stdio::Null;
    spec.stdout_mode = platform::Stdio::Piped;
    spec.stderr_mode = platform::Stdio::Null;

    // Report files written before this moment are an earlier run's. A file
    // system that keeps whole seconds may date this run's files a little
    // before it, so the start counts from its second.
    const auto reports_since = std::chrono::floor<std::chrono::seconds>(std::filesystem::file_time_type::clock::now());
    auto child = platform::ChildProcess::spawn(spec);
    if (!child) {
        result.output = fmt::format("Could not start `{}`: {}", command, child.error().with_causes());
        return result;
    }
    const auto pid = static_cast<std::uint32_t>(child->pid());
    {
        std::lock_guard guard(handle.m_state->lock);
        handle.m_state->pid = pid;
    }
    handle.clear_live();
    if (handle.stopped()) stop_now_and_after_grace(handle.m_state, pid, handle.m_sleep);

    SuiteCaseReader cases(suite, report, reports_since);
    if (auto pipe = child->take_stdout()) {
        std::jthread reader([&] {
            base::set_current_thread_name("suite-output");
            // As much as the pipe holds by default, so that a command that
            // prints fast is read in as few calls as it writes.
            constexpr std::size_t kRead = 65536;
            // The bytes of a character the last read cut off (at most three)
            // wait at the start of the room, and the next read lands after them.
            std::size_t carried = 0;
            std::string lossy;
            while (true) {
                std::span<char> room = handle.live_room(carried, kRead);
                auto read = pipe->read_some(room.subspan(carried, kRead));
                if (!read || *read == 0) break;
                const std::size_t had = carried + *read;
                std::size_t size = had;
                carried = 0;
                if (plain_prefix(std::string_view(room.data(), had)) < had) {
                    const Taken taken = take_text(std::string_view(room.data(), had), lossy);
                    size = taken.text.size();
                    if (taken.text.data() == room.data()) {
                        size = clean_output_in_place(room.first(size));
                        if (size != taken.text.size())
                            std::memmove(room.data() + size, room.data() + taken.text.size(), taken.carried);
                    } else {
                        // Ill-formed bytes became U+FFFD, which may outgrow them.
                        lossy.resize(clean_output_in_place(lossy));
                        room = handle.live_room(0, lossy.size());
                        std::memcpy(room.data(), lossy.data(), lossy.size());
                        size = lossy.size();
                    }
                    carried = taken.carried;
                }
                cases.add_output(std::string_view(room.data(), size));
                handle.publish_live(size);
            }
        });
        reader.join();
    }
    if (auto status = child->wait(); status && status->code) result.exit = *status->code;
    {
        std::lock_guard guard(handle.m_state->lock);
        handle.m_state->pid.reset();
    }
    result.stopped = handle.stopped();
    std::vector<Case> found = result.stopped ? std::vector<Case>() : cases.finish();
    result.partial = !again.empty();
    if (result.partial && last && !result.stopped) {
        std::vector<Case> merged = last->cases;
        for (Case& c : found) {
            auto same = std::find_if(merged.begin(), merged.end(),
                                     [&](const Case& old) { return old.group == c.group && old.name == c.name; });
            if (same != merged.end()) {
                *same = std::move(c);
            } else {
                merged.push_back(std::move(c));
            }
        }
        found = std::move(merged);
    }
    result.cases = std::move(found);
    {
        // The live output holds at least the end that the result keeps.
        std::lock_guard guard(handle.m_live_lock);
        result.output = output_tail(handle.live_locked());
    }
    result.millis = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
    return result;
}

}  // namespace uitest
