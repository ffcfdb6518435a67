#include "browser/diagnostics.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "browser/cdp_call.h"

namespace browser::devtools {

namespace {

using base::Json;

// The shortest form that reads back the same, never with an exponent.
std::string count_text(double value, bool sign) {
    std::string text;
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9.0e15)
        text = fmt::format("{}", static_cast<std::int64_t>(value));
    else
        text = fmt::format("{}", value);
    if (sign && !text.starts_with('-')) text = "+" + text;
    return text;
}

double detached(const MemoryReading& r) { return std::max(r[2] - r[3], 0.0); }

std::optional<double> number(const Json& object, std::string_view key) {
    const Json* value = object.is_object() ? base::json_member(object, key) : nullptr;
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

}  // namespace

std::string byte_size(double bytes) {
    std::uint64_t whole = 0;
    if (std::isnan(bytes) || bytes <= 0)
        whole = 0;
    else if (bytes >= 18446744073709551616.0)
        whole = std::numeric_limits<std::uint64_t>::max();
    else
        whole = static_cast<std::uint64_t>(bytes);
    if (whole < 1024) return fmt::format("{} B", whole);
    if (whole < 1048576) return fmt::format("{:.1f} KB", static_cast<double>(whole) / 1024.0);
    return fmt::format("{:.1f} MB", static_cast<double>(whole) / 1048576.0);
}

double metric_value(const Json& metrics, std::string_view name) {
    const Json* list = metrics.is_object() ? base::json_array(metrics, "metrics") : nullptr;
    if (!list) return 0;
    for (const Json& entry : *list) {
        if (base::json_string(entry, "name") != name) continue;
        return number(entry, "value").value_or(0);
    }
    return 0;
}

MemoryReading memory_reading(const Json& heap, const Json& metrics, double nodes_in_page) {
    return {number(heap, "usedSize").value_or(metric_value(metrics, "JSHeapUsedSize")),
            number(heap, "totalSize").value_or(metric_value(metrics, "JSHeapTotalSize")),
            metric_value(metrics, "Nodes"),
            nodes_in_page,
            metric_value(metrics, "JSEventListeners"),
            metric_value(metrics, "Documents"),
            metric_value(metrics, "Frames")};
}

std::string memory_report(const MemoryReading& now, const std::optional<MemoryReading>& before, bool compare) {
    std::string text = fmt::format("JavaScript heap: {} used of {}.\n", byte_size(now[0]), byte_size(now[1]));
    std::string detached_part;
    if (detached(now) > 0)
        detached_part =
            fmt::format(", so about {} detached (removed but still referenced; they may be collected later)",
                        count_text(detached(now), false));
    text += fmt::format("DOM nodes: {} alive, {} in the page{}.\n", count_text(now[2], false),
                        count_text(now[3], false), detached_part);
    text += fmt::format("Event listeners: {}; documents: {}; frames: {}.\n", count_text(now[4], false),
                        count_text(now[5], false), count_text(now[6], false));
    if (compare && before) {
        const MemoryReading& b = *before;
        text += fmt::format(
            "\nSince your previous look: heap {} bytes, nodes {}, detached about {}, listeners {}, documents {}.\n",
            count_text(now[0] - b[0], true), count_text(now[2] - b[2], true),
            count_text(detached(now) - detached(b), true), count_text(now[4] - b[4], true),
            count_text(now[5] - b[5], true));
        text +=
            "Steady growth over several rounds of the same action points to a leak; one round can be noise (the "
            "garbage collector runs when it likes).";
    } else {
        text +=
            "\nTo look for a leak: do the action that may leak a few times, then call chrome_memory with compare: "
            "true. For what the objects are, the user can take a heap snapshot in Chrome DevTools' Memory panel "
            "(extensions cannot).";
    }
    return text;
}

Json memory_json(const MemoryReading& reading) {
    Json list = Json::array();
    for (double value : reading) list.push_back(value);
    return list;
}

std::optional<MemoryReading> memory_from_json(const Json& stored) {
    if (!stored.is_array() || stored.size() != 7) return std::nullopt;
    MemoryReading reading{};
    for (std::size_t i = 0; i < 7; ++i) {
        if (!stored[i].is_number()) return std::nullopt;
        reading[i] = stored[i].get<double>();
    }
    return reading;
}

runtime::Task<base::Result<MemoryReading>> read_memory(runtime::App& app, PageTab tab) {
    co_await show_overlay(app, tab);
    base::Result<Json> enabled = co_await cdp_call(app, tab.session, "Performance.enable", Json::object());
    if (!enabled) co_return base::fail(std::move(enabled.error()));
    base::Result<Json> heap = co_await cdp_call(app, tab.session, "Runtime.getHeapUsage", Json::object());
    if (!heap) co_return base::fail(std::move(heap.error()));
    base::Result<Json> metrics = co_await cdp_call(app, tab.session, "Performance.getMetrics", Json::object());
    if (!metrics) co_return base::fail(std::move(metrics.error()));
    base::Result<Json> counted = co_await evaluate_in_page(
        app, tab,
        "(() => { let n = 0; const w = document.createTreeWalker(document, NodeFilter.SHOW_ALL); while "
        "(w.nextNode()) n++; return n + 1; })()");
    double nodes = counted && counted->is_number() ? counted->get<double>() : 0;
    co_return memory_reading(*heap, *metrics, nodes);
}

}  // namespace browser::devtools
