/*
 * Does the blocking chores around a replay and keeps no state of its own between calls. Finding
 * out whether a tested app is up takes two steps: local_address reduces a URL to a host and port
 * on this computer, and answers opens a TCP connection to a string of that form. fill_secrets
 * turns a step's text into what is typed and also hands back the inserted values, or gives the
 * reason that unfilled_text puts into words. check_screen compares texts through collapse_space,
 * so line breaks and spacing do not decide a check. The remaining functions work on files,
 * removing old runs and reading a picture's size.
 */
#include "uitest/runner/support.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "env/login_env.h"
#include "platform/path_looks.h"
#include "platform/read_file.h"
#include "search/find_in_project.h"
#include "store/credentials.h"
#include "uitest/secrets.h"

namespace uitest {

namespace {

// Applies to one address, not to the whole call: a name with two silent addresses can hold answers
// for 3 s.
constexpr int kConnectWaitMs = 1500;

// Changes ASCII letters only, whatever the locale, so "e2e_user" passes the name test in
// fill_secrets just as "E2E_USER" does.
std::string ascii_upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool connects_within(const addrinfo& address) {
    // Non-blocking, so that connect returns at once with EINPROGRESS and the poll below sets the
    // time limit; a blocking connect could wait far longer.
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) return false;
    bool open = ::connect(fd, address.ai_addr, address.ai_addrlen) == 0;
    if (!open && errno == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        // Zero means the time ran out and -1 that poll failed, for instance by a signal; both
        // count as not open.
        if (::poll(&waiting, 1, kConnectWaitMs) == 1) {
            int error = 0;
            socklen_t length = sizeof error;
            // A refused connection also makes the socket writable, so only SO_ERROR tells whether
            // the connection really opened.
            open = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
    }
    ::close(fd);
    return open;
}

}  // namespace

std::optional<std::string> local_address(std::string_view url) {
    std::string_view rest;
    std::string default_port;
    if (base::ascii_istarts_with(url, "http://")) {
        rest = url.substr(7);
        default_port = "80";
    } else if (base::ascii_istarts_with(url, "https://")) {
        rest = url.substr(8);
        default_port = "443";
    } else {
        return std::nullopt;
    }
    // The path, query and fragment go first, since an '@' or ':' inside them would mislead the
    // searches below.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    // Drops a "user:password@" part, whose colon would otherwise be taken for the one before the
    // port.
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    std::string host, port;
    // An IPv6 host has colons of its own, so the closing bracket, not the last colon, marks where
    // it ends.
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = std::string(rest.substr(1, close - 1));
        if (close + 1 < rest.size() && rest[close + 1] == ':') port = std::string(rest.substr(close + 2));
    } else {
        // Without a colon this is npos, and substr then takes the whole rest as the host.
        const auto colon = rest.rfind(':');
        host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos) port = std::string(rest.substr(colon + 1));
    }
    host = base::ascii_lower(host);
    const bool local = host == "localhost" || host.ends_with(".localhost") || host == "0.0.0.0" ||
                       host.starts_with("127.") || host == "::1";
    if (!local) return std::nullopt;
    if (port.empty()) port = default_port;
    // The brackets go back around an IPv6 host so that answers can split at the last colon.
    return host.find(':') != std::string::npos ? fmt::format("[{}]:{}", host, port) : host + ":" + port;
}

bool answers(const std::string& host_port) {
    const auto colon = host_port.rfind(':');
    if (colon == std::string::npos) return false;
    std::string host = host_port.substr(0, colon);
    const std::string port = host_port.substr(colon + 1);
    // getaddrinfo takes an IPv6 address without its brackets.
    if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
    if (host == "0.0.0.0") host = "127.0.0.1";
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return false;
    bool open = false;
    for (const addrinfo* address = found; address && !open; address = address->ai_next)
        open = connects_within(*address);
    ::freeaddrinfo(found);
    return open;
}

std::optional<std::string> login_variable(std::string_view name) {
    const auto value = env::get_var(name);
    if (!value) return std::nullopt;
    return std::string(*value);
}

// Scans from left to right, copying the plain text before each placeholder and then its value. On
// the first placeholder that cannot be filled, the partly built text is dropped and only the
// reason is returned.
std::variant<FilledText, Unfilled> fill_secrets(std::string_view text, std::int64_t project_id,
                                                const VariableLookup& variable) {
    FilledText filled;
    std::string& out = filled.text;
    std::size_t at = 0;
    while (true) {
        const std::size_t open = text.find("{{", at);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find("}}", open);
        // An opening "{{" that is never closed is plain text, copied by the last append.
        if (close == std::string_view::npos) break;
        const std::string_view inner = text.substr(open + 2, close - open - 2);
        const std::size_t colon = inner.find(':');
        // Without a colon the word stays empty, so something like "{{name}}" is typed as it
        // stands.
        const std::string_view word = colon == std::string_view::npos ? std::string_view() : inner.substr(0, colon);
        const std::string name(colon == std::string_view::npos ? std::string_view() : inner.substr(colon + 1));
        if (word == "secret") {
            auto kept = secrets::read_password(project_id, name);
            if (!kept) return Unfilled{unfilled::Secret{name}};
            out.append(text.substr(at, open - at)).append(*kept);
            filled.values.push_back(*kept);
        } else if (word == "env") {
            const std::string upper = ascii_upper(name);
            // Tested before the lookup, so a variable with an unsuitable name is refused whether
            // or not it is set.
            if (upper.find("TEST") == std::string::npos && upper.find("E2E") == std::string::npos)
                return Unfilled{unfilled::EnvRefused{name}};
            const auto value = variable(name);
            if (!value) return Unfilled{unfilled::EnvMissing{name}};
            out.append(text.substr(at, open - at)).append(*value);
            filled.values.emplace_back(*value);
        } else {
            // Copies just the braces and scans on right behind them, because a real placeholder
            // may start inside: in "{{x{{env:E2E_A}}" the first pass reads the word as "x{{env",
            // and the second finds "env".
            out.append(text.substr(at, open + 2 - at));
            at = open + 2;
            continue;
        }
        // Moves on in the source text, not in the output, so a password that itself contains "{{"
        // is typed literally and not filled again.
        at = close + 2;
    }
    out.append(text.substr(at));
    return filled;
}

std::string unfilled_text(const Unfilled& unfilled) {
    if (const auto* secret = std::get_if<unfilled::Secret>(&unfilled))
        return fmt::format(
            "This step types a saved password (\u201c{}\u201d) that is not on this computer yet: enter it, then run "
            "again.",
            secret->name);
    if (const auto* missing = std::get_if<unfilled::EnvMissing>(&unfilled))
        return fmt::format("Set {} in your shell's environment: this step types it.", missing->name);
    return fmt::format(
        "{} is not typed: only variables meant for tests are (with TEST or E2E in the name, like E2E_PASSWORD).",
        std::get<unfilled::EnvRefused>(unfilled).name);
}

std::string collapse_space(std::string_view text) {
    std::string out;
    // Start of the word being read, or npos between words.
    std::size_t at = 0, word = std::string_view::npos;
    const auto flush = [&](std::size_t end) {
        if (word == std::string_view::npos) return;
        // The space is added before a later word, never after one, so the result has none at
        // either end: "  a \n b " becomes "a b".
        if (!out.empty()) out += ' ';
        out.append(text.substr(word, end - word));
        word = std::string_view::npos;
    };
    while (at < text.size()) {
        const base::Utf8Char c = base::decode_utf8(text, at);
        if (base::is_unicode_space(c.code_point)) {
            flush(at);
        } else if (word == std::string_view::npos) {
            word = at;
        }
        at += c.length;
    }
    // A last word with no space behind it is still pending here.
    flush(text.size());
    return out;
}

// Screen texts are compared without regard to case or spacing, so a phrase wrapped over two lines
// is still found; the address must contain the expected part exactly, case included.
bool check_screen(const Step& step, std::string_view screen_text, std::string_view address) {
    const auto normal = [](std::string_view text) { return search::unicode_lower(collapse_space(text)); };
    if (const auto* shows = std::get_if<steps::ExpectText>(&step))
        return normal(screen_text).find(normal(shows->text)) != std::string::npos;
    if (const auto* gone = std::get_if<steps::ExpectNoText>(&step))
        return normal(screen_text).find(normal(gone->text)) == std::string::npos;
    if (const auto* url = std::get_if<steps::ExpectUrl>(&step)) return address.find(url->contains) != std::string::npos;
    return true;
}

// Sorting by path puts the oldest first as long as the names are times with equally many digits. A
// folder that cannot be listed counts as empty, so nothing is removed.
void trim_run_folders(const std::filesystem::path& folder, std::size_t count) {
    std::vector<std::filesystem::path> entries;
    for (const platform::FolderEntry& entry :
         platform::folder_entries(folder, platform::Links::Refused).value_or(std::vector<platform::FolderEntry>{}))
        entries.push_back(folder / entry.name);
    if (entries.size() <= count) return;
    std::sort(entries.begin(), entries.end());
    std::error_code ec;
    // Adding count on the left avoids an unsigned subtraction: with 23 entries and a count of 20,
    // indexes 0 to 2 go. A failed removal is ignored and the loop goes on.
    for (std::size_t i = 0; i + count < entries.size(); ++i) std::filesystem::remove_all(entries[i], ec);
}

std::optional<std::array<std::uint32_t, 2>> png_size(const std::filesystem::path& file) {
    auto opened = platform::NamedFile::open(file);
    if (!opened) return std::nullopt;
    // Those 24 bytes are the signature (8), the first chunk's length (4), its type (4), the width
    // (4) and the height (4); PNG requires IHDR to come first.
    auto read = opened->read_head(24);
    if (!read || read->size() < 24) return std::nullopt;
    // Unsigned, so bytes above 0x7F compare properly with the signature and widen without a sign.
    const auto* head = reinterpret_cast<const unsigned char*>(read->data());
    static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (!std::equal(std::begin(kSignature), std::end(kSignature), head)) return std::nullopt;
    if (std::string_view(reinterpret_cast<const char*>(head + 12), 4) != "IHDR") return std::nullopt;
    // PNG stores numbers with the highest byte first: 00 00 05 00 is 1280.
    const auto big_endian = [&](int at) {
        return std::uint32_t{head[at]} << 24 | std::uint32_t{head[at + 1]} << 16 | std::uint32_t{head[at + 2]} << 8 |
               std::uint32_t{head[at + 3]};
    };
    const std::uint32_t width = big_endian(16), height = big_endian(20);
    if (width == 0 || height == 0) return std::nullopt;
    return std::array<std::uint32_t, 2>{width, height};
}

}  // namespace uitest
