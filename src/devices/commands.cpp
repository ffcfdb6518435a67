/*
 * Runs adb commands against a device and turns what they print into typed values. The readers work
 * on text or bytes alone; the commands build an argument list or shell line, run it through
 * adb_shell, adb_text or adb_output, and often pass the output to a reader. Commands that return
 * an optional or a set treat a failed run like an answer that could not be read, while those that
 * return a Result can pass the reason on. Package names must get through is_package_name before
 * they are pasted into a shell line.
 */
#include "devices/commands.h"

#include <QBuffer>
#include <QImage>

#include <charconv>

#include "base/text.h"
#include "devices/ui_tree.h"

namespace devices {

namespace {

// The words are views into text, valid as long as the caller's buffer lives.
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (i < text.size()) {
        while (i < text.size() && space(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !space(text[i])) ++i;
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

// Lines split at line feeds, one carriage return before each dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    if (text.empty()) return out;
    std::size_t at = 0;
    // Running up to and including size() gives a text that ends in a line feed one last empty
    // line, which is dropped after the loop: "a\n" becomes "a", while "a\n\n" keeps one blank line
    // after it. Blank lines inside stay, so readers can go by position.
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (line.ends_with('\r')) line.remove_suffix(1);
        out.push_back(line);
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    if (!out.empty() && out.back().empty() && text.ends_with('\n')) out.pop_back();
    return out;
}

// The whole text must be one number that fits T: "12a", an empty text and an overflow give
// nothing. from_chars takes no plus sign, so one is stripped first, and a second sign after it, as
// in "+-5", is refused instead of being read as -5.
template <class T>
std::optional<T> number(std::string_view text, bool allow_minus) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
    } else if (!allow_minus && text.starts_with('-')) {
        return std::nullopt;
    }
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string underscores_as_spaces(std::string_view text) {
    std::string out(text);
    std::ranges::replace(out, '_', ' ');
    return out;
}

base::Result<void> shell_done(const std::filesystem::path& adb, const DeviceSerial& serial, std::string line) {
    QM_TRY(adb_shell(adb, serial, std::move(line)));
    return {};
}

base::Error not_a_package(std::string_view package) {
    return base::Error(fmt::format("`{}` is not a package name", package));
}

}  // namespace

// ---- readers

std::optional<Device> parse_device_line(std::string_view line) {
    // A line is a serial, a state and then further words. "emulator-5554 device model:Pixel_7"
    // gives that serial, the state "device", the name "Pixel 7" and the emulator mark. Without a
    // model word the serial doubles as the name.
    auto words = words_of(line);
    if (words.size() < 2) return std::nullopt;
    Device device;
    device.serial = std::string(words[0]);
    device.state = std::string(words[1]);
    std::size_t rest = 2;
    // A USB phone that the system's rules keep from us is listed as
    // "no permissions (...)": one state, not online, that the user can mend.
    if (words[1] == "no" && words.size() > 2 && words[2].starts_with("permissions")) {
        device.state = "no permissions";
        device.hint = std::string(no_permissions_hint);
        rest = 3;
    }
    device.name = device.serial;
    for (std::size_t i = rest; i < words.size(); ++i) {
        if (words[i].starts_with("model:")) {
            device.name = underscores_as_spaces(words[i].substr(6));
            break;
        }
    }
    device.emulator = device.serial.size() >= 9 && device.serial.starts_with("emulator-");
    return device;
}

std::vector<Device> parse_device_list(std::string_view output) {
    std::vector<Device> out;
    bool after_header = false;
    for (std::string_view line : lines_of(output)) {
        // adb may print notices about starting its server ahead of the header, and their words
        // would otherwise be read as a serial and a state. An output without the header gives no
        // devices.
        if (!after_header) {
            after_header = line.starts_with("List of devices");
            continue;
        }
        if (auto device = parse_device_line(line)) out.push_back(std::move(*device));
    }
    return out;
}

// Goes by position, so the lines must come in the order in which device_details asks for them. An
// unset property prints a blank line, and the ones after it keep their places.
std::optional<DeviceDetails> parse_device_details(std::string_view output) {
    auto lines = lines_of(output);
    if (lines.empty()) return std::nullopt;
    DeviceDetails details;
    details.hardware = base::trim_unicode_space(lines[0]);
    if (lines.size() > 1) details.release = base::trim_unicode_space(lines[1]);
    if (lines.size() > 2) details.sdk = number<std::uint32_t>(base::trim_unicode_space(lines[2]), false);
    return details;
}

// "[0,-5][1080,63]" gives 0, -5, 1080 and 63. A number too large for 32 bits is left out, which
// lowers the count that parse_status_bar checks.
std::vector<std::int32_t> numbers_in(std::string_view text) {
    std::vector<std::int32_t> out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        // A minus sign right before the digits is kept: frames may start off screen.
        bool negative = start > 0 && text[start - 1] == '-';
        std::string piece = (negative ? "-" : "") + std::string(text.substr(start, i - start));
        if (auto value = number<std::int32_t>(piece, true)) out.push_back(*value);
    }
    return out;
}

// Needs a visible bar and four numbers in the first word after "frame=". "[0,0][1080,63]" passes,
// while "Rect(0, 0 - 1080, 63)" is split at its spaces, yields one number from "Rect(0," and is
// refused. So is a frame without width or height.
std::optional<StatusBarFrame> parse_status_bar(std::string_view output) {
    if (output.find("visible=true") == std::string_view::npos) return std::nullopt;
    std::size_t at = output.find("frame=");
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view after = output.substr(at + 6);
    // Another "frame=" may follow without a space between; cutting there keeps its numbers out.
    auto words = words_of(after.substr(0, after.find("frame=")));
    if (words.empty()) return std::nullopt;
    auto numbers = numbers_in(words.front());
    if (numbers.size() != 4) return std::nullopt;
    StatusBarFrame frame{numbers[0], numbers[1], numbers[2], numbers[3]};
    if (frame.left >= frame.right || frame.top >= frame.bottom) return std::nullopt;
    return frame;
}

// Searches from the last line up, because wm size prints an override below the physical size:
// "Physical size: 1080x2400" followed by "Override size: 720x1600" gives 720 by 1600, the size in
// effect.
std::optional<ScreenSize> parse_screen_size(std::string_view output) {
    auto lines = lines_of(output);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        std::size_t colon = it->rfind(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = base::trim_unicode_space(it->substr(colon + 1));
        std::size_t x = value.find('x');
        if (x == std::string_view::npos) continue;
        auto width = number<std::int32_t>(value.substr(0, x), true);
        auto height = number<std::int32_t>(value.substr(x + 1), true);
        if (width && height) return ScreenSize{*width, *height};
    }
    return std::nullopt;
}

std::set<std::uint32_t> parse_pids(std::string_view output) {
    std::set<std::uint32_t> out;
    for (std::string_view word : words_of(output))
        if (auto pid = number<std::uint32_t>(word, false)) out.insert(*pid);
    return out;
}

// Guards the shell lines that take a package name unquoted: letters, digits, dots and underscores
// have no special meaning there. It tests characters, not structure, so "a..b" passes.
bool is_package_name(std::string_view package) {
    return !package.empty() && std::ranges::all_of(package, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
    });
}

// Takes the part before the slash in the first word that fits. In "ActivityRecord{1a2b u0
// com.example.app/.Main t7}" the first two words have no slash, and the third gives
// com.example.app.
std::optional<std::string> parse_front_app(std::string_view output) {
    for (std::string_view word : words_of(output)) {
        std::size_t slash = word.find('/');
        if (slash == std::string_view::npos) continue;
        std::string_view package = word.substr(0, slash);
        while (package.starts_with('{')) package.remove_prefix(1);
        if (is_package_name(package)) return std::string(package);
    }
    return std::nullopt;
}

// The emulator console answers with the name on one line and "OK" on the next, so a first line
// that is already "OK" means no name came.
std::optional<std::string> parse_avd_name(std::string_view output) {
    std::string_view first = output.substr(0, output.find('\n'));
    if (first.ends_with('\r')) first.remove_suffix(1);
    std::string_view name = base::trim_unicode_space(first);
    if (name.empty() || first == "OK") return std::nullopt;
    return std::string(name);
}

// Swaps the first and third byte of each pixel: red 10, green 20, blue 30, alpha 255 becomes 30,
// 20, 10, 255. The byte count is not compared with the size here, so callers must pass width *
// height * 4 bytes.
Picture picture_from_rgba(std::uint32_t width, std::uint32_t height, std::string_view rgba) {
    Picture picture{width, height, std::string(rgba)};
    for (std::size_t i = 0; i + 3 < picture.bgra.size(); i += 4) std::swap(picture.bgra[i], picture.bgra[i + 2]);
    return picture;
}

std::optional<Picture> parse_raw_screencap(std::string_view bytes) {
    if (bytes.size() < 12) return std::nullopt;
    // Reads four bytes, lowest first. The step through unsigned char stops a byte of 0x80 or more
    // from spreading its sign into the higher bits.
    auto word = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
    };
    const std::uint64_t width = word(0), height = word(4), format = word(8);
    const std::uint64_t pixels = width * height * 4;
    if (pixels > bytes.size()) return std::nullopt;
    // The header's length is told by what the pixels leave over: a 2 by 2 picture has 16 pixel
    // bytes, so 28 bytes in all mean a header of 12, and 32 mean one of 16. Any other remainder is
    // refused.
    const std::uint64_t header = bytes.size() - pixels;
    if (header != 12 && header != 16) return std::nullopt;
    if (format != 1 && format != 2) return std::nullopt;
    std::string rgba(bytes.substr(header));
    // Each fourth byte in format 2 is replaced by full alpha, so the picture comes out opaque;
    // format 1 keeps its own.
    if (format == 2)
        for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = static_cast<char>(0xff);
    return picture_from_rgba(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), rgba);
}

base::Result<Picture> decode_picture(std::string_view bytes) {
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size())))
        return base::fail("The device's screenshot is not a picture.");
    // Whatever format the file had, this brings it to four bytes a pixel, which the row copy below
    // relies on.
    image = image.convertToFormat(QImage::Format_ARGB32);
    Picture picture{static_cast<std::uint32_t>(image.width()), static_cast<std::uint32_t>(image.height()), {}};
    picture.bgra.reserve(static_cast<std::size_t>(image.width()) * image.height() * 4);
    // ARGB32 is blue-green-red-alpha in memory on a little-endian machine.
    for (int y = 0; y < image.height(); ++y)
        picture.bgra.append(reinterpret_cast<const char*>(image.constScanLine(y)),
                            static_cast<std::size_t>(image.width()) * 4);
    return picture;
}

// Single quotes keep the device's shell from interpreting the text; a quote inside closes the
// string, adds an escaped quote and opens it again. The input tool reads %s as a space. So "it's
// ok" becomes input text 'it'\''s%sok'.
std::string input_text_command(std::string_view text) {
    std::string quoted;
    for (char c : text) {
        if (c == ' ')
            quoted += "%s";
        else if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return "input text '" + quoted + "'";
}

// Cuts "android.widget.Button" to Button and leaves out empty fields, which keeps the line short.
std::string ui_node_line(const UiNode& node) {
    std::size_t dot = node.class_name.rfind('.');
    std::string line = dot == std::string::npos ? node.class_name : node.class_name.substr(dot + 1);
    if (!node.text.empty()) line += " \"" + node.text + "\"";
    if (!node.content_desc.empty()) line += " desc=\"" + node.content_desc + "\"";
    if (!node.resource_id.empty()) line += " id=" + node.resource_id;
    if (node.clickable) line += " clickable";
    // Added in 64 bits, as the sum of two large 32-bit coordinates could overflow. A half is
    // dropped: left 100 and right 301 give 200.
    std::int64_t cx = (static_cast<std::int64_t>(node.left) + node.right) / 2;
    std::int64_t cy = (static_cast<std::int64_t>(node.top) + node.bottom) / 2;
    line += fmt::format(" bounds=[{},{}][{},{}] center=({},{})", node.left, node.top, node.right, node.bottom, cx, cy);
    return line;
}

// An Android crash log opens with a FATAL EXCEPTION line and often a Process line. Both are passed
// over, so the title is the first other text after the marker, usually the exception and its
// message.
std::string crash_title(const DeviceCrash& crash) {
    constexpr std::string_view marker = "AndroidRuntime: ";
    for (const std::string& line : crash.lines) {
        std::size_t at = line.find(marker);
        if (at == std::string::npos) continue;
        std::string_view rest = std::string_view(line).substr(at + marker.size());
        if (rest.starts_with("FATAL EXCEPTION") || rest.starts_with("Process: ")) continue;
        std::string_view title = base::trim_unicode_space(rest);
        if (!title.empty()) return std::string(title);
    }
    return "The app crashed";
}

std::string crash_report(const DeviceCrash& crash) {
    std::string lines;
    for (std::size_t i = 0; i < crash.lines.size(); ++i) lines += (i ? "\n" : "") + crash.lines[i];
    return fmt::format("{} crashed on the device:\n```\n{}\n```", crash.package.value_or("The app"), lines);
}

// Words are looked for in a lower-cased copy and the first match wins, so the order of the tests
// matters: a message with both "pairing" and "refused" gets the advice about the code. A failure
// that matches nothing is returned as it came, capitals included.
std::string explain_connect_failure(std::string_view address, std::string_view failure) {
    const std::string text = base::ascii_lower(failure);
    auto has = [&](std::string_view word) { return text.find(word) != std::string::npos; };
    // adb learnt "pair" and "mdns" in version 30; older ones only say so.
    if (has("unknown command")) return "This adb cannot pair phones: pairing needs Android platform tools 30 or newer.";
    if ((has("wrong password") || has("protocol fault") || has("pairing")) && !has("successfully"))
        return "The phone did not take the code. It changes each time the pairing screen opens: use the address and "
               "code it shows now.";
    if (has("refused"))
        return fmt::format(
            "Nothing answers at {}. On the device, switch Wireless debugging on (or run `adb tcpip "
            "5555` once over USB), and check the port.",
            address);
    if (has("timed out") || has("no route") || has("unreachable") || has("host is down") || has("no answer within"))
        return fmt::format("{} cannot be reached. Is the device on, and on the same network as this computer?",
                           address);
    if (has("authenticate") || has("unauthorized"))
        return "The device did not accept this computer. Pair it first (Pair with a code), or allow the prompt on its "
               "screen.";
    return std::string(failure);
}

// ---- commands

std::optional<StatusBarFrame> status_bar_frame(const std::filesystem::path& adb, const DeviceSerial& serial) {
    auto output = adb_shell(adb, serial, "dumpsys window | grep -m 1 'type=statusBars'");
    if (!output) return std::nullopt;
    return parse_status_bar(*output);
}

base::Result<std::string> logcat_dump(const std::filesystem::path& adb, const DeviceSerial& serial,
                                      std::uint32_t lines) {
    // -d prints what the log holds and ends instead of waiting for more; -t keeps to the newest
    // lines.
    return adb_text(adb, serial, {"logcat", "-d", "-v", "threadtime", "-t", std::to_string(lines)});
}

std::optional<ScreenSize> screen_size(const std::filesystem::path& adb, const DeviceSerial& serial) {
    auto output = adb_shell(adb, serial, "wm size");
    if (!output) return std::nullopt;
    return parse_screen_size(*output);
}

// Stops the app, asks the device for its launcher activity and starts that one by name. If the
// question fails or its answer has no fitting line, launch_with_monkey takes over. A failed
// force-stop is ignored, since the start may still work.
base::Result<void> launch_app(const std::filesystem::path& adb, const DeviceSerial& serial, std::string_view package) {
    if (!is_package_name(package)) return std::unexpected(not_a_package(package));
    (void)adb_shell(adb, serial, fmt::format("am force-stop {}", package));
    auto resolved =
        adb_shell(adb, serial,
                  fmt::format("cmd package resolve-activity --brief -c android.intent.category.LAUNCHER {}", package));
    if (!resolved) return launch_with_monkey(adb, serial, package);
    std::optional<std::string> component;
    auto lines = lines_of(*resolved);
    // Other details may stand above the component, so the search runs from the end for a line that
    // starts with the package and holds a slash, as in com.example.app/.Main.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        std::string_view line = base::trim_unicode_space(*it);
        if (line.starts_with(package) && line.find('/') != std::string_view::npos) {
            component = std::string(line);
            break;
        }
    }
    if (!component) return launch_with_monkey(adb, serial, package);
    std::string output =
        QM_TRY(adb_shell(adb, serial,
                         fmt::format("am start -W -a android.intent.action.MAIN -c android.intent.category.LAUNCHER "
                                     "--activity-clear-task -n {}",
                                     *component)));
    // A failed start may be told in the output of a run that itself succeeded, so the words are
    // checked too.
    if (output.find("Error") != std::string::npos)
        return base::fail(fmt::format("{} could not be started: {}", package, base::trim_unicode_space(output)));
    return {};
}

base::Result<void> launch_with_monkey(const std::filesystem::path& adb, const DeviceSerial& serial,
                                      std::string_view package) {
    if (!is_package_name(package)) return std::unexpected(not_a_package(package));
    auto output = adb_shell(adb, serial, fmt::format("monkey -p {} -c android.intent.category.LAUNCHER 1", package));
    // monkey exits non-zero when it finds nothing to start; its words say why.
    std::string text = output ? *output : output.error().message();
    // Tested before the run's own error, so that the plain reason wins over a general one.
    if (text.find("No activities found") != std::string::npos)
        return base::fail(fmt::format("{} has no launchable activity", package));
    if (!output) return std::unexpected(output.error());
    return {};
}

base::Result<void> press_key(const std::filesystem::path& adb, const DeviceSerial& serial, std::uint32_t code) {
    return shell_done(adb, serial, fmt::format("input keyevent {}", code));
}

base::Result<void> tap(const std::filesystem::path& adb, const DeviceSerial& serial, std::int32_t x, std::int32_t y) {
    return shell_done(adb, serial, fmt::format("input tap {} {}", x, y));
}

base::Result<void> swipe(const std::filesystem::path& adb, const DeviceSerial& serial, std::int32_t x1, std::int32_t y1,
                         std::int32_t x2, std::int32_t y2, std::uint32_t duration_ms) {
    return shell_done(adb, serial, fmt::format("input swipe {} {} {} {} {}", x1, y1, x2, y2, duration_ms));
}

base::Result<void> type_text(const std::filesystem::path& adb, const DeviceSerial& serial, std::string_view text) {
    return shell_done(adb, serial, input_text_command(text));
}

std::optional<DeviceDetails> device_details(const std::filesystem::path& adb, const DeviceSerial& serial) {
    // The order of the three properties is the one parse_device_details reads. Semicolons let the
    // later ones run even if an earlier one fails.
    auto output =
        adb_shell(adb, serial, "getprop ro.serialno; getprop ro.build.version.release; getprop ro.build.version.sdk");
    if (!output) return std::nullopt;
    return parse_device_details(*output);
}

base::Result<std::string> adb_connect(const std::filesystem::path& adb, std::string_view address) {
    std::string output = QM_TRY(adb_text(adb, std::nullopt, {"connect", std::string(address)}));
    std::string answer(base::trim_unicode_space(output));
    // A refused connect is told on standard output with exit code 0.
    if (answer.find("cannot") != std::string::npos || answer.find("failed") != std::string::npos ||
        answer.find("unable") != std::string::npos)
        return base::fail(answer);
    return answer;
}

// Each online emulator is asked for its AVD name with a further adb call. If that fails or names
// nothing, the device keeps the name from the list.
base::Result<std::vector<Device>> list_devices(const std::filesystem::path& adb) {
    std::string output = QM_TRY(adb_text(adb, std::nullopt, {"devices", "-l"}));
    std::vector<Device> devices = parse_device_list(output);
    for (Device& device : devices) {
        if (!device.online() || !device.emulator) continue;
        auto name = adb_text(adb, device.serial, {"emu", "avd", "name"});
        if (!name) continue;
        if (auto avd = parse_avd_name(*name)) device.name = *avd;
    }
    return devices;
}

// An empty set can mean that the app is not running, that the call failed or that the name was
// refused; the caller cannot tell which.
std::set<std::uint32_t> app_pids(const std::filesystem::path& adb, const DeviceSerial& serial,
                                 std::string_view package) {
    if (!is_package_name(package)) return {};
    auto output = adb_shell(adb, serial, fmt::format("pidof {}", package));
    if (!output) return {};
    return parse_pids(*output);
}

std::optional<std::string> front_app(const std::filesystem::path& adb, const DeviceSerial& serial) {
    auto output =
        adb_shell(adb, serial, "dumpsys activity activities | grep -E 'ResumedActivity|mFocusedApp' | head -n 3");
    if (!output) return std::nullopt;
    return parse_front_app(*output);
}

// With raw_first, bytes that parse_raw_screencap refuses lead to a second capture as PNG. A failed
// adb call ends the attempt at once, without trying the other way.
base::Result<Picture> screenshot(const std::filesystem::path& adb, const DeviceSerial& serial, bool raw_first) {
    if (raw_first) {
        std::string raw = QM_TRY(adb_output(adb, serial, {"exec-out", "screencap"}));
        if (auto picture = parse_raw_screencap(raw)) return std::move(*picture);
    }
    std::string png = QM_TRY(adb_output(adb, serial, {"exec-out", "screencap", "-p"}));
    return decode_picture(png);
}

// The tree goes through a file on the device. The tool's own message is discarded so that it does
// not mix with the XML, and && keeps an older file from being returned when the dump fails.
base::Result<std::string> dump_ui(const std::filesystem::path& adb, const DeviceSerial& serial) {
    constexpr std::string_view path = "/data/local/tmp/quillmarch-ui.xml";
    return adb_shell(adb, serial, fmt::format("uiautomator dump {} >/dev/null && cat {}", path, path));
}

base::Result<void> install_apk(const std::filesystem::path& adb, const DeviceSerial& serial,
                               const std::filesystem::path& apk) {
    auto output = adb_text(adb, serial, {"install", "-r", "-t", apk.string()});
    // adb tells a refused package on standard error with exit code 1.
    if (!output) {
        std::string_view text = output.error().message();
        // Cuts off progress text ahead of the reason: "Performing Streamed Install" and then
        // "Failure [INSTALL_FAILED_OLDER_SDK]" is told from Failure on. Without that word the
        // run's own error is passed on.
        if (std::size_t at = text.find("Failure"); at != std::string_view::npos)
            return base::fail(std::string(base::trim_unicode_space(text.substr(at))));
        return std::unexpected(output.error());
    }
    if (output->find("Failure") != std::string::npos) return base::fail(std::string(base::trim_unicode_space(*output)));
    return {};
}

// For commands whose exit code is not enough: the output must contain the expected words, or the
// call fails with the first argument and the output as its message.
base::Result<void> adb_expect(const std::filesystem::path& adb, const DeviceSerial& serial,
                              const std::vector<std::string>& arguments, std::string_view expected) {
    std::string output = QM_TRY(adb_text(adb, serial, arguments));
    if (output.find(expected) == std::string::npos)
        return base::fail(fmt::format("adb {}: {}", arguments.empty() ? std::string() : arguments.front(),
                                      base::trim_unicode_space(output)));
    return {};
}

// Asks the online devices whose serial is not in known, one after another. A device that gives no
// details is left out of the result, so a caller that adds just the returned serials to known will
// ask it again next time.
std::vector<std::pair<DeviceSerial, DeviceDetails>> fetch_new_details(const std::filesystem::path& adb,
                                                                      const std::vector<Device>& devices,
                                                                      const std::set<DeviceSerial>& known) {
    std::vector<std::pair<DeviceSerial, DeviceDetails>> out;
    for (const Device& device : devices) {
        if (!device.online() || known.contains(device.serial)) continue;
        if (auto details = device_details(adb, device.serial)) out.emplace_back(device.serial, std::move(*details));
    }
    return out;
}

}  // namespace devices
