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

std::optional<RateLimit> read_rate_limit(const base::Json& object) {
    if (!object.is_object()) return std::nullopt;
    auto type = object.find("rateLimitType");
    if (type == object.end() || !type->is_string()) return std::nullopt;
    RateLimit limit;
    limit.label = rate_limit_label(type->get_ref<const std::string&>());

    if (auto status = object.find("status"); status != object.end() && status->is_string()) {
        const std::string& text = status->get_ref<const std::string&>();
        if (text == "rejected")
            limit.status = RateLimitStatus::Rejected;
        else if (text == "allowed_warning")
            limit.status = RateLimitStatus::Warning;
    }
    if (auto used = object.find("utilization"); used != object.end() && used->is_number()) {
        double value = used->get<double>();
        if (value > 1) value /= 100;
        limit.utilization = static_cast<float>(std::clamp(value, 0.0, 1.0));
    }
    if (auto resets = object.find("resetsAt"); resets != object.end()) {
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

void RateLimits::record(std::string_view agent_name, const base::Json& object, runtime::App& app) {
    std::optional<RateLimit> limit = read_rate_limit(object);
    if (!limit) return;
    if (!app.has_global<RateLimits>()) app.set_global(RateLimits{});
    app.update_global<RateLimits>([&](RateLimits& table) {
        auto& by_label = table.agents[std::string(agent_name)];
        std::string label = limit->label;
        by_label.insert_or_assign(std::move(label), std::move(*limit));
    });
}

}  // namespace agent
