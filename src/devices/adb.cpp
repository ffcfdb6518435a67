/*
 * Runs the adb program as a child process and turns its output and exit into results. The calls
 * are layered: adb_shell goes through adb_text, which decodes what adb_output returns, and
 * adb_output rests on run_adb. run_adb fails only when adb could not be run or ran out of time;
 * adb_output is where a non-zero exit becomes an error. One deadline covers both collecting the
 * output and waiting for the exit.
 */
#include "devices/adb.h"

#include <poll.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "base/text.h"
#include "base/utf8.h"
#include "platform/environment.h"
#include "platform/fd_io.h"
#include "platform/process.h"

namespace devices {

namespace {

// For error texts only: arguments are joined by spaces without quoting, so the result cannot be
// split back into the same arguments.
std::string joined(const std::vector<std::string>& arguments) {
    std::string out;
    for (const auto& argument : arguments) {
        if (!out.empty()) out += ' ';
        out += argument;
    }
    return out;
}

base::Error run_error(const std::vector<std::string>& arguments, base::Error cause, DevicesErrorKind kind) {
    return base::Error(kind, "running adb " + joined(arguments)).with_cause(cause);
}

// Drains both pipes with one poll until both close or the deadline passes;
// a device command through adb takes a few milliseconds, so no polling
// interval may be added to it. False when the time ran out.
bool drain(platform::PipeReader& out, platform::PipeReader& err, std::string& out_bytes, std::string& err_bytes,
           std::chrono::steady_clock::time_point deadline) {
    std::array<char, 65536> buffer;
    while (out.is_open() || err.is_open()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // poll skips a negative descriptor and leaves its revents at 0, so a closed pipe keeps its
        // place in the array and the other one is still waited for.
        std::array<pollfd, 2> fds{pollfd{out.is_open() ? out.native_handle() : -1, POLLIN, 0},
                                  pollfd{err.is_open() ? err.native_handle() : -1, POLLIN, 0}};
        // A failed poll ends the collecting but is not reported as a timeout; run_adb then still
        // waits for the exit with the time that is left.
        if (platform::poll_until(fds, deadline) < 0) return true;
        auto take = [&](pollfd& fd, platform::PipeReader& pipe, std::string& into) {
            // Any event leads to a read, not only POLLIN: a hang-up without data must reach the
            // end of file below, or the pipe would never be closed and the loop would spin until
            // the deadline.
            if (fd.fd < 0 || fd.revents == 0) return;
            auto read = pipe.read_some(buffer);
            // A reader that fails keeps what it has: the run is still answered.
            if (!read || *read == 0) {
                pipe.close();
                return;
            }
            into.append(buffer.data(), *read);
        };
        take(fds[0], out, out_bytes);
        take(fds[1], err, err_bytes);
    }
    return true;
}

}  // namespace

// The word must match exactly: {"push", ...} gets 600 seconds, {"connect", ...} 15, and {"shell",
// ...} the general 60.
std::chrono::seconds adb_time_limit(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return std::chrono::seconds(60);
    const std::string& first = arguments.front();
    if (first == "push" || first == "pull" || first == "install") return std::chrono::seconds(600);
    if (first == "pair" || first == "connect") return std::chrono::seconds(15);
    return std::chrono::seconds(60);
}

base::Result<AdbOutput> run_adb(const std::filesystem::path& adb, const std::optional<DeviceSerial>& serial,
                                const std::vector<std::string>& arguments) {
    const auto limit = adb_time_limit(arguments);
    platform::ProcessSpec spec;
    spec.program = adb;
    // adb takes its own options before the command, so the serial has to come ahead of the
    // arguments.
    if (serial) spec.arguments = {"-s", *serial};
    spec.arguments.insert(spec.arguments.end(), arguments.begin(), arguments.end());
    spec.environment = platform::current_environment();
    // adb shell reads its standard input, so it gets an empty one instead of sharing ours.
    spec.stdin_mode = platform::Stdio::Null;
    spec.stdout_mode = platform::Stdio::Piped;
    spec.stderr_mode = platform::Stdio::Piped;
    auto child = platform::ChildProcess::spawn(spec);
    if (!child) return std::unexpected(run_error(arguments, child.error(), DevicesErrorKind::NotRun));

    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto out = child->take_stdout();
    auto err = child->take_stderr();
    // These take the place of a pipe the child did not hand over, so drain can be given two
    // readers in either case.
    platform::PipeReader none_out, none_err;
    AdbOutput output;
    // The pipes are emptied before the exit is waited for. In the other order, a child with more
    // output than a pipe holds would block on writing and never exit.
    bool in_time =
        drain(out ? *out : none_out, err ? *err : none_err, output.stdout_bytes, output.stderr_bytes, deadline);
    std::optional<platform::ExitStatus> status;
    if (in_time) {
        // Closed pipes do not mean that adb has ended. If draining took 58 of 60 seconds, the exit
        // gets the remaining 2; a negative rest is raised to 0.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto waited = child->wait_for(std::max(left, std::chrono::milliseconds(0)));
        if (!waited) return std::unexpected(run_error(arguments, waited.error(), DevicesErrorKind::NotRun));
        status = *waited;
    }
    // Reached without a status in two ways: the output did not end in time, or it did and adb
    // still had not exited.
    if (!status) {
        // The group dies with adb; a command already running on the device may live on.
        (void)child->kill_group();
        return std::unexpected(run_error(arguments,
                                         base::Error(fmt::format("no answer within {} seconds", limit.count())),
                                         DevicesErrorKind::TimedOut));
    }
    // A status without an exit code counts as 1, so adb_output treats that run as failed.
    output.exit_code = status->code ? static_cast<std::uint32_t>(*status->code) : 1u;
    return output;
}

base::Result<std::string> adb_output(const std::filesystem::path& adb, const std::optional<DeviceSerial>& serial,
                                     const std::vector<std::string>& arguments) {
    AdbOutput output = QM_TRY(run_adb(adb, serial, arguments));
    if (output.exit_code != 0) {
        // The error output explains the failure best; when it is blank, the standard output is
        // used in its place.
        std::string detail(base::trim_unicode_space(base::lossy_utf8(output.stderr_bytes)));
        if (detail.empty()) detail = base::trim_unicode_space(base::lossy_utf8(output.stdout_bytes));
        return base::fail(DevicesErrorKind::Failed,
                          fmt::format("adb {}: {}", arguments.empty() ? std::string() : arguments.front(), detail));
    }
    return std::move(output.stdout_bytes);
}

base::Result<std::string> adb_text(const std::filesystem::path& adb, const std::optional<DeviceSerial>& serial,
                                   const std::vector<std::string>& arguments) {
    std::string bytes = QM_TRY(adb_output(adb, serial, arguments));
    return base::lossy_utf8(bytes);
}

base::Result<std::string> adb_shell(const std::filesystem::path& adb, const DeviceSerial& serial, std::string line) {
    return adb_text(adb, serial, {"shell", std::move(line)});
}

// The whole text must be a number up to 65535. "+5038" gives 5038, while "5038x", "70000", a lone
// "+" and an empty text all fall back to 5037.
std::uint16_t adb_server_port_from(std::optional<std::string_view> value) {
    if (!value) return 5037;
    std::string_view text = *value;
    if (text.starts_with('+')) text.remove_prefix(1);
    unsigned port = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || port > 65535) return 5037;
    return static_cast<std::uint16_t>(port);
}

std::uint16_t adb_server_port() {
    const char* value = std::getenv("ANDROID_ADB_SERVER_PORT");
    return adb_server_port_from(value ? std::optional<std::string_view>(value) : std::nullopt);
}

}  // namespace devices
