/*
 * Works out from a file's name which process wrote it, and deletes or lists the file only once
 * that process no longer exists. The name parsers hand back the process id, writer_is_gone asks
 * the system about it, and lstat then confirms a regular file. Removal accepts all the name
 * shapes, while settled_atomic_leftovers accepts the atomic one alone and deletes nothing.
 */
#include "platform/leftovers.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

namespace platform {

namespace {

// Takes the whole text or nothing: "12a" stops early and 9999999999 overflows int, so both give
// none. Zero and negative values are refused because kill takes them for groups of processes, not
// one.
std::optional<int> number(std::string_view digits) {
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size() || value <= 0) return std::nullopt;
    return value;
}

bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_hex16(std::string_view text) {
    return text.size() == 16 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A process that exists, or might: only a definite "no such process" counts
// as gone, so a file of a process of another user stays.
bool writer_is_gone(int pid) { return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

std::optional<int> atomic_leftover_writer(std::string_view name) {
    constexpr std::string_view suffix = ".quillmarch";
    if (!name.starts_with('.') || !name.ends_with(suffix)) return std::nullopt;
    // ".<name>.<16 hex>.<pid>.quillmarch", the name at least one byte.
    std::string_view rest = name.substr(1, name.size() - 1 - suffix.size());
    const auto pid_dot = rest.rfind('.');
    // The shortest match has one byte, a dot and 16 digits before the last dot. In
    // "a.0123456789abcdef.42" that dot is at 18, the digits start at 2 and their dot is at 1.
    if (pid_dot == std::string_view::npos || pid_dot < 18) return std::nullopt;
    const auto writer = number(rest.substr(pid_dot + 1));
    if (!writer || rest[pid_dot - 17] != '.' || !is_hex16(rest.substr(pid_dot - 16, 16))) return std::nullopt;
    return writer;
}

std::optional<int> leftover_writer(std::string_view name) {
    if (name.starts_with('.') && name.ends_with(".quillmarch")) {
        std::string_view rest = name.substr(1, name.size() - 1 - std::string_view(".quillmarch").size());
        const auto dot = rest.rfind('.');
        // Only the last part is read, so the atomic shape matches here too, its hex digits passing
        // as part of the name.
        if (dot != std::string_view::npos && dot > 0) return number(rest.substr(dot + 1));
        return std::nullopt;
    }
    if (name.ends_with(".tmp") && name.size() > 21 && is_hex16(name.substr(0, 16)) && name.substr(16, 5) == ".txt.") {
        // Without an id, as in 16 digits and ".txt.tmp", the length wraps to the largest size_t
        // and the text read is "tmp", which number refuses.
        return number(name.substr(21, name.size() - 21 - 4));
    }
    if (const auto at = name.rfind(".tmp-"); at != std::string_view::npos && at > 0) {
        std::string_view rest = name.substr(at + 5);
        const auto dash = rest.find('-');
        if (dash == std::string_view::npos || !all_digits(rest.substr(dash + 1))) return std::nullopt;
        return number(rest.substr(0, dash));
    }
    return std::nullopt;
}

bool remove_if_leftover(const std::filesystem::path& file) {
    const auto writer = leftover_writer(file.filename().string());
    if (!writer || !writer_is_gone(*writer)) return false;
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::unlink(file.c_str()) == 0;
}

std::size_t remove_leftovers(const std::filesystem::path& folder) {
    std::size_t removed = 0;
    std::error_code ec;
    // A folder that cannot be opened, or a listing that fails part-way, ends the loop without
    // throwing, and the count so far is returned.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (remove_if_leftover(it->path())) ++removed;
    return removed;
}

std::vector<std::string> settled_atomic_leftovers(const std::filesystem::path& folder, std::chrono::seconds settled) {
    std::vector<std::string> found;
    const auto now = std::chrono::system_clock::now();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        const auto writer = atomic_leftover_writer(name);
        if (!writer || !writer_is_gone(*writer)) continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const auto changed =
            std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        // With 60 seconds asked for, a file changed 59 seconds ago is skipped. A time in the
        // future gives a negative age, so that file is skipped too.
        if (now - changed < settled) continue;
        found.push_back(std::move(name));
    }
    return found;
}

}  // namespace platform
