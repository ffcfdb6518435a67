/*
 * Measures how a page loads and responds, and writes the result as a readable report.
 * measure_performance drives the browser in a fixed order: enable the metrics, reload if asked,
 * run a script in the page, then fetch Chrome's own counters. Both JSON results go to
 * performance_report, which does no I/O and only formats. The small readers at the top treat a
 * missing field and one of the wrong type alike, so a partial snapshot still gives a report.
 */
#include "browser/performance.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "browser/cdp_call.h"
#include "browser/diagnostics.h"

namespace browser::devtools {

namespace {

using base::Json;
using namespace std::chrono_literals;

// The check for an object comes first, so callers may pass any JSON value, null and scalars
// included, and get a null pointer. The pointer leads into the given document and must not outlive
// it.
const Json* member(const Json& object, std::string_view name) {
    return object.is_object() ? base::json_member(object, name) : nullptr;
}

std::optional<double> number(const Json& object, std::string_view name) {
    const Json* value = member(object, name);
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

std::optional<std::string> text(const Json& object, std::string_view name) {
    const Json* value = member(object, name);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// Writes a value straight as JSON, so numbers keep the form the page sent them in. A missing field
// reads "null", which shows in the report rather than stopping it.
std::string json_text(const Json& object, std::string_view name) {
    const Json* value = member(object, name);
    return value ? value->dump() : std::string("null");
}

// An empty array counts as missing, so a section's heading is written only when there is at least
// one item to go under it.
const Json* filled_array(const Json& object, std::string_view name) {
    const Json* value = member(object, name);
    return value && value->is_array() && !value->empty() ? value : nullptr;
}

// Both fields are finished text for the report. The rating may hold a hint instead of a grade, as
// it does when no interaction was measured.
struct Vital {
    std::string value;
    std::string rating;
};

// Both bounds belong to the better grade. With 2500 and 4000, 2500 is good, 2501 to 4000 needs
// improvement, and 4001 is poor.
std::string rating(double value, double good, double fair) {
    if (value <= good) return "good";
    if (value <= fair) return "needs improvement";
    return "poor";
}

Vital timed(std::optional<double> ms, double good, double fair) {
    if (!ms) return {"\u2014", "not measured"};
    // Rounded before it is rated, so the grade fits the number shown: 2500.4 reads "2500 ms" and
    // good, not a 2500 that is graded worse.
    double rounded = std::round(*ms);
    return {fmt::format("{} ms", number_text(rounded)), rating(rounded, good, fair)};
}

}  // namespace

// Finds the fewest decimals that read back as exactly the same double, without ever using an
// exponent: 1234.0 gives "1234", and 0.1 fails with none but succeeds with one decimal.
std::string number_text(double value) {
    // NaN never equals itself, so the comparison in the loop could not succeed for it.
    if (!std::isfinite(value)) return fmt::format("{}", value);
    for (int digits = 0; digits <= 17; ++digits) {
        std::string written = fmt::format("{:.{}f}", value, digits);
        if (std::strtod(written.c_str(), nullptr) == value) {
            // Negative zero passes the comparison at once and would be shown with a pointless
            // sign.
            if (written == "-0") return "0";
            return written;
        }
    }
    // Reached by values too small for 17 decimals to hold exactly, such as 1e-30, which comes out
    // as zeros.
    return fmt::format("{:.17f}", value);
}

// The metrics come as a list of name and value pairs, so this is a linear search. The first entry
// with the name decides, and if its value is not a number the metric counts as missing.
std::optional<double> find_metric(const Json& metrics, std::string_view name) {
    const Json* list = member(metrics, "metrics");
    if (!list || !list->is_array()) return std::nullopt;
    for (const Json& entry : *list) {
        if (text(entry, "name") != name) continue;
        return number(entry, "value");
    }
    return std::nullopt;
}

// Each section depends only on its own fields, so those without data drop out while the vitals and
// the totals always appear. A line that begins with a newline opens a new block, since the lines
// are joined by single newlines at the end.
std::string performance_report(const Json& snapshot, bool reloaded, const Json& metrics) {
    std::vector<std::string> lines;
    lines.push_back(fmt::format("Performance of {}{}", text(snapshot, "url").value_or(""),
                                reloaded ? " (reloaded to measure)" : " (as it is now)"));
    lines.emplace_back("\nCore Web Vitals:");
    const Json* lcp = member(snapshot, "lcp");
    Vital largest = timed(lcp ? number(*lcp, "ms") : std::nullopt, 2500, 4000);
    std::string element;
    if (lcp)
        if (auto named = text(*lcp, "element")) element = fmt::format(", the element: {}", *named);
    lines.push_back(fmt::format("- Largest Contentful Paint: {} ({}){}", largest.value, largest.rating, element));
    Vital shift{"\u2014", "not measured"};
    // The layout shift score has no unit and is mostly below 1, so it skips timed, whose rounding
    // would turn 0.12 into 0.
    if (auto cls = number(snapshot, "cls")) shift = {number_text(*cls), rating(*cls, 0.1, 0.25)};
    lines.push_back(fmt::format("- Cumulative Layout Shift: {} ({})", shift.value, shift.rating));
    Vital interaction = timed(number(snapshot, "inp"), 200, 500);
    // Replaces the plain "not measured": this value exists only after someone has used the page,
    // so the line says how to get one.
    if (!number(snapshot, "inp")) interaction = {"\u2014 (no interaction yet)", "click or type, then ask again"};
    lines.push_back(fmt::format("- Interaction to Next Paint: {} ({})", interaction.value, interaction.rating));
    Vital paint = timed(number(snapshot, "fcp"), 1800, 3000);
    Vital first_byte = timed(number(snapshot, "ttfb"), 800, 1800);
    lines.push_back(fmt::format("- First Contentful Paint: {} ({}); time to first byte: {} ({})", paint.value,
                                paint.rating, first_byte.value, first_byte.rating));
    // The load time decides whether the line appears at all. If only the DOM time is missing, it
    // is shown as 0.
    if (auto load = number(snapshot, "load"))
        lines.push_back(fmt::format("- DOM content loaded {} ms, load {} ms",
                                    number_text(std::round(number(snapshot, "domContentLoaded").value_or(0))),
                                    number_text(std::round(*load))));
    if (const Json* shifts = filled_array(snapshot, "shiftSources")) {
        lines.emplace_back("\nWhat shifted:");
        for (const Json& source : *shifts)
            lines.push_back(
                fmt::format("- {} ({})", text(source, "selector").value_or("?"), json_text(source, "value")));
    }
    if (const Json* frames = filled_array(snapshot, "longFrames")) {
        lines.emplace_back("\nLong animation frames (main thread busy), with the scripts in them:");
        for (const Json& frame : *frames) {
            lines.push_back(
                fmt::format("- {} ms (blocking {} ms)", json_text(frame, "ms"), json_text(frame, "blocking")));
            const Json* scripts = member(frame, "scripts");
            // The frame's own line is already written, so a frame without scripts still shows how
            // long it took.
            if (!scripts || !scripts->is_array()) continue;
            for (const Json& script : *scripts)
                lines.push_back(fmt::format("    {} ms {} ({})", json_text(script, "ms"),
                                            text(script, "source").value_or("?"),
                                            text(script, "invoker").value_or("")));
        }
    }
    if (const Json* blocking = filled_array(snapshot, "blocking")) {
        lines.emplace_back("\nRender-blocking resources:");
        for (const Json& address : *blocking)
            if (address.is_string()) lines.push_back(fmt::format("- {}", address.get<std::string>()));
    }
    lines.push_back(fmt::format("\n{} requests, {} KB transferred, {} DOM elements.", json_text(snapshot, "requests"),
                                json_text(snapshot, "totalKb"), json_text(snapshot, "domNodes")));
    // Both lists hold entries of the same shape and differ only in title and key.
    for (auto [title, name] : {std::pair{"Slowest requests", "slow"}, std::pair{"Heaviest requests", "heavy"}}) {
        const Json* list = filled_array(snapshot, name);
        if (!list) continue;
        lines.push_back(fmt::format("\n{}:", title));
        for (const Json& request : *list)
            lines.push_back(fmt::format("- {} ms, {} KB, {}: {}", json_text(request, "ms"), json_text(request, "kb"),
                                        text(request, "type").value_or("?"), text(request, "url").value_or("?")));
    }
    // The heap size stands for the whole set of counters: without it the line is left out, and
    // with it any other missing counter reads 0.
    if (auto heap = find_metric(metrics, "JSHeapUsedSize")) {
        auto ms = [&](std::string_view name) {
            // Chrome gives these durations in seconds, so 0.25 is written as 250 ms.
            return fmt::format("{:.0f}", find_metric(metrics, name).value_or(0) * 1000);
        };
        lines.push_back(
            fmt::format("\nMain thread so far: script {} ms, style {} ms, layout {} ms, {} layouts; JS heap {}.",
                        ms("ScriptDuration"), ms("RecalcStyleDuration"), ms("LayoutDuration"),
                        number_text(find_metric(metrics, "LayoutCount").value_or(0)), byte_size(*heap)));
    }
    lines.emplace_back(
        "\nMeasured in the user's own Chrome (their extensions and machine): compare runs rather than reading one "
        "number alone.");
    return fmt::format("{}", fmt::join(lines, "\n"));
}

// With reload the page is loaded afresh and given time to settle before anything is read; without
// it the figures describe the page as it stands. A failure of the enabling, the reload, the script
// or the counters ends the call with that step's error.
runtime::Task<base::Result<Json>> measure_performance(runtime::App& app, PageTab tab, bool reload, bool no_cache) {
    co_await show_overlay(app, tab);
    // Has to precede Performance.getMetrics below, which reports on the domain enabled here.
    base::Result<Json> enabled = co_await cdp_call(app, tab.session, std::string("Performance.enable"), Json::object());
    if (!enabled) co_return base::fail(std::move(enabled.error()));
    if (reload) {
        // Not a coroutine itself: it builds the parameters and hands back the call for the caller
        // to await. Its captured references stay good because this function's frame outlives each
        // await.
        auto cache = [&](bool disabled) {
            Json params = Json::object();
            params["cacheDisabled"] = disabled;
            return cdp_call(app, tab.session, "Network.setCacheDisabled", std::move(params));
        };
        // The cache is switched off before the reload so that its requests already go to the
        // network. If that fails, nothing has been reloaded yet and the call ends here.
        if (no_cache) {
            base::Result<Json> off = co_await cache(true);
            if (!off) co_return base::fail(std::move(off.error()));
        }
        Json params = Json::object();
        params["ignoreCache"] = no_cache;
        // A dialog the reload raises (leaving with unsaved changes) ends the
        // wait at once with its text.
        base::Result<Json> reloaded = co_await guarded_call(app, tab, std::string("Page.reload"), std::move(params));
        if (!reloaded) {
            // The setting belongs to the session and would otherwise outlast this measurement. Its
            // own result is dropped so that the caller gets the reload's error.
            if (no_cache) (void)co_await cache(false);
            co_return base::fail(std::move(reloaded.error()));
        }
        co_await wait_until_loaded(app, tab);
        // Late paints and shifts land in the timeline before it is read.
        co_await app.timer(3s);
        if (no_cache) (void)co_await cache(false);
    }
    // Runs after the wait, since the script reads what the page has recorded up to that moment.
    // The object it returns has to carry the keys performance_report looks up, such as "lcp",
    // "cls" and "longFrames".
    base::Result<Json> snapshot = co_await evaluate_in_page(app, tab, std::string(performance_script()));
    if (!snapshot) co_return base::fail(std::move(snapshot.error()));
    base::Result<Json> metrics =
        co_await cdp_call(app, tab.session, std::string("Performance.getMetrics"), Json::object());
    if (!metrics) co_return base::fail(std::move(metrics.error()));
    co_return Json{{"text", performance_report(*snapshot, reload, *metrics)}};
}

}  // namespace browser::devtools
