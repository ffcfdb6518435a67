#pragma once

// The small blocking pieces around a run: whether the app under test
// answers, filling placeholders of typed texts, judging a screen text,
// keeping a test's run folders few and reading a picture's size.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "uitest/test_case.h"

namespace uitest {

// host:port of an http(s) address on this computer; none for any other.
std::optional<std::string> local_address(std::string_view url);
// Whether a TCP connection to one of the address's resolved addresses opens
// within 1.5 s each. Blocking.
bool answers(const std::string& host_port);

namespace unfilled {
// A kept password that is not on this computer.
struct Secret {
    std::string name;
};
// An environment variable that is not set.
struct EnvMissing {
    std::string name;
};
// An environment variable whose name says nothing of tests.
struct EnvRefused {
    std::string name;
};
}  // namespace unfilled
using Unfilled = std::variant<unfilled::Secret, unfilled::EnvMissing, unfilled::EnvRefused>;

struct FilledText {
    std::string text;
    // What the placeholders were replaced by, to keep out of error texts.
    std::vector<std::string> values;
};
// Where {{env:NAME}} is looked up: the login environment, which the program
// takes once, when the replay does not say otherwise.
using VariableLookup = std::function<std::optional<std::string>(std::string_view name)>;
std::optional<std::string> login_variable(std::string_view name);
// Every {{secret:NAME}} and {{env:NAME}} filled, or the first that cannot be.
// Reads the credential store: blocking.
std::variant<FilledText, Unfilled> fill_secrets(std::string_view text, std::int64_t project_id,
                                                const VariableLookup& variable = login_variable);
// The step's error text for a placeholder that could not be filled.
std::string unfilled_text(const Unfilled& unfilled);

// Whether a check step holds on a screen text and an address; every step
// that checks nothing holds.
bool check_screen(const Step& step, std::string_view screen_text, std::string_view address);
// Split at Unicode white space and joined with single spaces.
std::string collapse_space(std::string_view text);

// Keeps the `count` entries of the folder that sort last by path.
void trim_run_folders(const std::filesystem::path& folder, std::size_t count);
// Width and height from a PNG file's header; none for anything else.
std::optional<std::array<std::uint32_t, 2>> png_size(const std::filesystem::path& file);

}  // namespace uitest
