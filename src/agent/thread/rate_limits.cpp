/*
 * Turns the JSON object an agent reports about one usage limit into a RateWindow and files it
 * under that agent's name. Only a missing or non-string "rateLimitType" rejects the object, and
 * then nothing is filed. A status, utilization or reset time that is absent or of the wrong type
 * leaves that member of the window at its default.
 */
#include "agent/thread/rate_limits.h"

#include <algorithm>
#include <limits>

namespace agent {

std::string rate_limit_label(std::string_view type) {
    if (type == "five_hour") return "5h";
    if (type == "seven_day") return "week";
    if (type == "seven_day_opus") return "week (Opus)";
    if (type == "seven_day_sonnet") return "week (Sonnet)";
    std::string label(type);
    std::replace(label.begin(), label.end(), '_', ' ');
    return label;
}

std::optional<RateWindow> read_rate_limit(const base::Json& object) {
    if (!object.is_object()) return std::nullopt;
    auto type = object.find("rateLimitType");
    if (type == object.end() || !type->is_string()) return std::nullopt;
    RateWindow limit;
    limit.label = rate_limit_label(type->get_ref<const std::string&>());

    if (auto status = object.find("status"); status != object.end() && status->is_string()) {
        const std::string& text = status->get_ref<const std::string&>();
        if (text == "rejected")
            limit.level = RateLevel::Exhausted;
        else if (text == "allowed_warning")
            limit.level = RateLevel::Warning;
    }
    if (auto used = object.find("utilization"); used != object.end() && used->is_number()) {
        double value = used->get<double>();
        // Takes a fraction or a percentage: 0.42 stays 0.42, 42 becomes 0.42, and 250 becomes 2.5,
        // which the clamp cuts to 1. Exactly 1 counts as a fraction, so it means full.
        if (value > 1) value /= 100;
        limit.used = static_cast<float>(std::clamp(value, 0.0, 1.0));
    }
    if (auto resets = object.find("resetsAt"); resets != object.end()) {
        // The signed test below also holds for unsigned numbers, so this case must come first. A
        // value above the int64 maximum would turn negative in the cast and is dropped instead.
        if (resets->is_number_unsigned()) {
            const auto value = resets->get<std::uint64_t>();
            if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                limit.resets_at = static_cast<std::int64_t>(value);
        } else if (resets->is_number_integer()) {
            limit.resets_at = resets->get<std::int64_t>();
        }
    }
    return limit;
}

void record_rate_limit(std::string_view agent_name, const base::Json& object, runtime::App& app) {
    std::optional<RateWindow> limit = read_rate_limit(object);
    if (limit) record_rate_window(app, agent_name, std::move(*limit));
}

}  // namespace agent
