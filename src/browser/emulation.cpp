/*
 * Turns a JSON request for another device, network speed, locale and the like into DevTools
 * commands and sends them to a tab. Planning is pure: plan_emulation reads the params into an
 * ordered list of steps, and may return an error beside steps it has already planned. emulate runs
 * that list, noting a step's labels once its command has answered, and reports the plan's error
 * only after the steps. Undoing goes through one fixed command list, shared by a reset request and
 * by reset_overrides, so a new kind of emulation needs its undo there too.
 */
#include "browser/emulation.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "browser/cdp_call.h"
#include "browser/performance.h"

namespace browser::devtools {

namespace {

using base::Json;

// Serves both as a preset row and as the final choice in plan_emulation, where the name stays
// empty for a bare width and height.
struct Device {
    std::string_view name;
    std::int64_t width;
    std::int64_t height;
    double scale;
    bool mobile;
};
constexpr std::array<Device, 4> devices{{
    {"phone", 390, 844, 3, true},
    {"tablet", 820, 1180, 2, true},
    {"laptop", 1366, 768, 1, false},
    {"desktop", 1920, 1080, 1, false},
}};

// Latency is in milliseconds and throughput in bytes per second, as DevTools takes them, so the
// 50000 of slow-3g is 400 kbit/s; -1 means no limit.
struct Network {
    std::string_view name;
    bool offline;
    std::int32_t latency;
    std::int32_t download;
    std::int32_t upload;
};
constexpr std::array<Network, 5> networks{{
    {"offline", true, 0, 0, 0},
    {"slow-3g", false, 400, 50000, 50000},
    {"fast-3g", false, 150, 200000, 93750},
    {"4g", false, 60, 1125000, 187500},
    {"none", false, 0, -1, -1},
}};

// Params that are not an object read as having no members, so the typed readers below need no
// check of their own. They in turn treat a value of the wrong type as absent.
const Json* member(const Json& params, std::string_view name) {
    return params.is_object() ? base::json_member(params, name) : nullptr;
}
std::optional<std::string> text(const Json& params, std::string_view name) {
    const Json* value = member(params, name);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}
std::optional<double> number(const Json& params, std::string_view name) {
    const Json* value = member(params, name);
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}
std::optional<bool> boolean(const Json& params, std::string_view name) {
    const Json* value = member(params, name);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}
// A whole number of 0 or more; a fraction or a sign counts as absent.
std::optional<std::int64_t> size(const Json& params, std::string_view name) {
    const Json* value = member(params, name);
    if (!value || !value->is_number_integer()) return std::nullopt;
    // A value beyond the signed range is capped, since the cast alone would turn it negative.
    if (value->is_number_unsigned())
        return static_cast<std::int64_t>(std::min<std::uint64_t>(value->get<std::uint64_t>(), INT64_MAX));
    auto signed_value = value->get<std::int64_t>();
    if (signed_value < 0) return std::nullopt;
    return signed_value;
}

EmulationCommand command(std::string method, Json params = Json::object()) {
    return {std::move(method), std::move(params)};
}

}  // namespace

EmulationPlan plan_emulation(const Json& params) {
    EmulationPlan plan;
    // Comparing the optional with true makes a missing or non-boolean reset count as no. A real
    // one wins over everything else in the params.
    if (boolean(params, "reset") == true) {
        plan.reset = true;
        return plan;
    }
    auto device_name = text(params, "device");
    const Device* device = nullptr;
    if (device_name) {
        auto found =
            std::find_if(devices.begin(), devices.end(), [&](const Device& d) { return d.name == *device_name; });
        // No step is planned yet, so an unknown device ends the call with no emulation applied.
        // Names match exactly: "Phone" is unknown.
        if (found == devices.end()) {
            plan.error = fmt::format("unknown device `{}`: phone, tablet, laptop or desktop (or width and height)",
                                     *device_name);
            return plan;
        }
        device = &*found;
    }
    auto width = size(params, "width");
    auto height = size(params, "height");
    std::optional<Device> chosen;
    // An explicit size needs both numbers and beats the preset, which then lends only its name.
    // Phone with 5000 by 700 becomes 4000 by 700 at scale 1, not 3, and is not mobile, because
    // that default tests the width before clamping and 5000 is not below 800.
    if (width && height) {
        chosen = Device{device ? device->name : std::string_view(), std::clamp<std::int64_t>(*width, 200, 4000),
                        std::clamp<std::int64_t>(*height, 200, 4000),
                        std::clamp(number(params, "scale").value_or(1), 1.0, 4.0),
                        boolean(params, "mobile").value_or(*width < 800)};
    } else if (device) {
        chosen = *device;
    }
    if (chosen) {
        Json metrics = Json::object();
        metrics["width"] = chosen->width;
        metrics["height"] = chosen->height;
        metrics["deviceScaleFactor"] = chosen->scale;
        metrics["mobile"] = chosen->mobile;
        std::string_view kind = !chosen->name.empty() ? chosen->name : chosen->mobile ? "mobile" : "screen";
        Json touch = Json::object();
        touch["enabled"] = chosen->mobile;
        // Touch goes into the step's follow-up command, so the size label is noted before touch is
        // tried: if touch fails, the size already in force is still on record.
        plan.steps.push_back({command("Emulation.setDeviceMetricsOverride", std::move(metrics)),
                              {fmt::format("{} {}\u00d7{} at {}\u00d7", kind, chosen->width, chosen->height,
                                           number_text(chosen->scale))},
                              command("Emulation.setTouchEmulationEnabled", std::move(touch))});
    }
    if (auto network_name = text(params, "network")) {
        auto found =
            std::find_if(networks.begin(), networks.end(), [&](const Network& n) { return n.name == *network_name; });
        // Unlike an unknown device, this error can leave with a step already planned. For device
        // "phone" and network "5g", the phone size is applied first and the call then fails with
        // this message.
        if (found == networks.end()) {
            plan.error = fmt::format("unknown network `{}`: offline, slow-3g, fast-3g, 4g or none", *network_name);
            return plan;
        }
        Json conditions = Json::object();
        conditions["offline"] = found->offline;
        conditions["latency"] = found->latency;
        conditions["downloadThroughput"] = found->download;
        conditions["uploadThroughput"] = found->upload;
        plan.steps.push_back({command("Network.emulateNetworkConditions", std::move(conditions)),
                              {fmt::format("{} network", found->name)}});
    }
    if (auto cpu = number(params, "cpu")) {
        // A rate of 1 is full speed, so 0.5 becomes 1, and 50 is held to 20.
        double rate = std::clamp(*cpu, 1.0, 20.0);
        Json throttle = Json::object();
        throttle["rate"] = rate;
        plan.steps.push_back({command("Emulation.setCPUThrottlingRate", std::move(throttle)),
                              {fmt::format("CPU {}\u00d7 slower", number_text(rate))}});
    }
    // Colour scheme and reduced motion travel in one command with one feature list, so this step
    // can carry two labels.
    Json features = Json::array();
    std::vector<std::string> media_labels;
    if (auto scheme = text(params, "color_scheme")) {
        features.push_back(Json{{"name", "prefers-color-scheme"}, {"value", *scheme}});
        media_labels.push_back(fmt::format("{} colour scheme", *scheme));
    }
    if (boolean(params, "reduced_motion") == true) {
        features.push_back(Json{{"name", "prefers-reduced-motion"}, {"value", "reduce"}});
        media_labels.emplace_back("reduced motion");
    }
    if (!features.empty()) {
        Json media = Json::object();
        media["features"] = std::move(features);
        plan.steps.push_back({command("Emulation.setEmulatedMedia", std::move(media)), std::move(media_labels)});
    }
    // A place lacking either number adds no step and no error of its own. If nothing else was
    // asked for, the empty-plan error at the end answers.
    if (const Json* place = member(params, "geolocation")) {
        auto latitude = number(*place, "latitude");
        auto longitude = number(*place, "longitude");
        if (latitude && longitude) {
            Json location = Json::object();
            location["latitude"] = *latitude;
            location["longitude"] = *longitude;
            location["accuracy"] = 50;
            plan.steps.push_back({command("Emulation.setGeolocationOverride", std::move(location)),
                                  {fmt::format("location {:.4f}, {:.4f}", *latitude, *longitude)}});
        }
    }
    // Time zone and locale are passed on as given, with no check here; an error in answer to them
    // ends emulate after the earlier steps have been applied.
    if (auto zone = text(params, "timezone")) {
        Json override_params = Json::object();
        override_params["timezoneId"] = *zone;
        plan.steps.push_back({command("Emulation.setTimezoneOverride", std::move(override_params)),
                              {fmt::format("time zone {}", *zone)}});
    }
    if (auto locale = text(params, "locale")) {
        Json override_params = Json::object();
        override_params["locale"] = *locale;
        plan.steps.push_back(
            {command("Emulation.setLocaleOverride", std::move(override_params)), {fmt::format("locale {}", *locale)}});
    }
    // Unknown names have already returned with their own message, so this one means that nothing
    // usable was given, for example a width without a height.
    if (plan.steps.empty())
        plan.error =
            "say what to emulate: device (or width and height), network, cpu, color_scheme, reduced_motion, "
            "geolocation, timezone or locale; or reset";
    return plan;
}

// Throughput -1 lifts the limit, as in the "none" row, and a CPU rate of 1 is full speed. The
// locale command is sent without a locale, which brings back the host's own.
std::vector<EmulationCommand> emulation_reset_commands() {
    Json network = Json::object();
    network["offline"] = false;
    network["latency"] = 0;
    network["downloadThroughput"] = -1;
    network["uploadThroughput"] = -1;
    Json media = Json::object();
    media["media"] = "";
    media["features"] = Json::array();
    return {
        command("Emulation.clearDeviceMetricsOverride"),
        command("Emulation.setTouchEmulationEnabled", Json{{"enabled", false}}),
        command("Network.emulateNetworkConditions", std::move(network)),
        command("Emulation.setCPUThrottlingRate", Json{{"rate", 1}}),
        command("Emulation.setEmulatedMedia", std::move(media)),
        command("Emulation.clearGeolocationOverride"),
        command("Emulation.setTimezoneOverride", Json{{"timezoneId", ""}}),
        command("Emulation.setLocaleOverride"),
    };
}

// Tab, params and notes are taken by value because the coroutine can outlive the call expression
// that started it; references to temporaries would dangle after the first suspension.
runtime::Task<base::Result<Json>> emulate(runtime::App& app, PageTab tab, Json params, EmulationNotes notes) {
    EmulationPlan plan = plan_emulation(params);
    co_await show_overlay(app, tab);
    if (plan.reset) {
        // Answers are dropped so that one refused command does not keep the later ones from being
        // sent. The labels are cleared afterwards, and only a failure there fails the reset.
        for (EmulationCommand& reset : emulation_reset_commands())
            (void)co_await cdp_call(app, tab.session, std::move(reset.method), std::move(reset.params));
        if (auto cleared = notes.clear(); !cleared) co_return base::fail(std::move(cleared.error()));
        co_return Json{{"text", std::string(emulation_reset_text)}};
    }
    std::vector<std::string> applied;
    for (EmulationStep& step : plan.steps) {
        // The order within a step is command, labels, follow-up. Any failure returns at once
        // without undoing earlier steps, whose noted labels still tell what is in force.
        base::Result<Json> sent = co_await cdp_call(app, tab.session, step.command.method, step.command.params);
        if (!sent) co_return base::fail(std::move(sent.error()));
        for (const std::string& label : step.labels)
            if (auto noted = notes.note(label); !noted) co_return base::fail(std::move(noted.error()));
        if (step.then) {
            base::Result<Json> followed = co_await cdp_call(app, tab.session, step.then->method, step.then->params);
            if (!followed) co_return base::fail(std::move(followed.error()));
        }
        // Gathered only for the answer's text; the lasting record is the one made through the
        // notes.
        applied.insert(applied.end(), step.labels.begin(), step.labels.end());
    }
    if (plan.error) co_return base::fail(*plan.error);
    co_return Json{{"text", fmt::format("Emulating {}. It lasts while you work in this tab and ends by itself a few "
                                        "minutes after your last action (or with reset). Reload (chrome_navigate) if "
                                        "the page should load under it; chrome_screenshot shows it.",
                                        fmt::join(applied, ", "))}};
}

// Unlike a reset through emulate, this shows no overlay and leaves the noted labels alone.
runtime::Task<void> reset_overrides(runtime::App& app, CdpConnection session) {
    std::vector<EmulationCommand> commands = emulation_reset_commands();
    commands.push_back(command("Fetch.disable"));
    for (EmulationCommand& reset : commands)
        (void)co_await cdp_call(app, session, std::move(reset.method), std::move(reset.params));
}

}  // namespace browser::devtools
