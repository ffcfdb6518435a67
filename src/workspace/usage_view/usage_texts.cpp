/*
 * Small independent formatters that turn numbers, window names, paths and agent names into display
 * text. They share no state, and apart from the home_relative_path overload that reads HOME, each
 * result depends on the arguments alone.
 */
#include "workspace/usage_view/usage_texts.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "platform/environment.h"
#include "ui/home_path.h"

namespace workspace {

std::string group_thousands(std::uint64_t count) {
    const std::string digits = std::to_string(count);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: for 1234567 before the 2,
        // with six left, and before the 5, with three left.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string format_dollars(double amount) {
    // The limit is tested before rounding, so 99.996 gives "$100.00". Negative amounts of any size
    // stay in this branch, and NaN fails the test and ends as "$0" below.
    if (amount < 100) {
        if (amount < 0) return fmt::format("$-{:.2f}", -amount);
        return fmt::format("${:.2f}", amount);
    }
    std::uint64_t whole = 0;
    if (std::isnan(amount)) {
        // Converting a double beyond the range of the integer type is undefined, so NaN and huge
        // amounts are settled before the cast.
        whole = 0;
    } else if (std::round(amount) >= 18446744073709551615.0) {
        whole = std::numeric_limits<std::uint64_t>::max();
    } else {
        whole = static_cast<std::uint64_t>(std::round(amount));
    }
    return "$" + group_thousands(whole);
}

std::string limit_window_label(std::string_view name) {
    const std::size_t space = name.find(' ');
    const std::string_view head = name.substr(0, space);
    std::string label;
    if (head.empty())
        label = "";
    else if (head == "month")
        label = "Monthly";
    else if (head == "week")
        label = "Weekly";
    else if (head.back() == 'd')
        label = fmt::format("{}-day window", head.substr(0, head.size() - 1));
    else if (head.back() == 'h')
        label = fmt::format("{}-hour window", head.substr(0, head.size() - 1));
    else
        label = std::string(head);
    if (space != std::string_view::npos) label += " " + std::string(name.substr(space + 1));
    return label;
}

std::string home_relative_path(const std::filesystem::path& path, const std::optional<std::filesystem::path>& home) {
    std::string label = ui::home_path_label(path, home);
    // The home folder itself gets a trailing slash, in line with the paths inside it.
    return label == "~" ? "~/" : label;
}

std::string home_relative_path(const std::filesystem::path& path) {
    std::optional<std::filesystem::path> home;
    if (auto value = platform::env_var("HOME")) home = std::filesystem::path(*value);
    return home_relative_path(path, home);
}

std::string reported_cost_text(double cost, const std::optional<std::string>& currency) {
    if (!currency || *currency == "USD") return fmt::format("${:.2f}", cost);
    return fmt::format("{:.2f} {}", cost, *currency);
}

// Removes one ending at most. The result is a view into the argument, whose text must outlive it.
std::string_view short_agent_name(std::string_view name) {
    if (name.ends_with(" Code")) return name.substr(0, name.size() - 5);
    if (name.ends_with(" CLI")) return name.substr(0, name.size() - 4);
    return name;
}

std::string percent_text(float fraction) {
    // Not clamped, so 1.25 gives "125%". Halves go to the even number in the default rounding
    // mode: 0.125 gives "12%".
    return fmt::format("{}%", std::nearbyint(static_cast<double>(fraction) * 100.0));
}

}  // namespace workspace
