/*
 * Runs a set of checks in the page and turns the JSON they answer into a plain text report. The
 * coroutine calls show_overlay, evaluates the call built from the wanted names, then asks for the
 * console error count, and ends at the first of the last two that fails. The report walks its own
 * table of categories, so its order does not follow the findings.
 */
#include "browser/audit.h"

#include <fmt/format.h>

namespace browser::devtools {

namespace {

using base::Json;

std::string finding_line(const Json& finding) {
    // A finding that is no object still gets a line. Rule "img-alt", selector "img.logo" and
    // detail "no text" give "- img-alt — img.logo: no text"; a part that is absent drops out with
    // its separator.
    if (!finding.is_object()) return "- ?";
    auto part = [&](std::string_view name) { return base::json_string(finding, name); };
    std::string line = fmt::format("- {}", part("rule").value_or("?"));
    if (auto selector = part("selector")) line += fmt::format(" \u2014 {}", *selector);
    if (auto detail = part("detail")) line += fmt::format(": {}", *detail);
    return line;
}

}  // namespace

std::string audit_call(const std::vector<std::string>& wanted) {
    Json names = Json::array();
    for (const std::string& name : wanted) names.push_back(name);
    if (names.empty()) names = Json::array({"accessibility", "seo", "best-practices"});
    return fmt::format("({})({})", audit_script(), names.dump());
}

std::string audit_report(const Json& findings, std::size_t console_errors) {
    static constexpr std::pair<std::string_view, std::string_view> categories[] = {
        {"accessibility", "Accessibility"}, {"seo", "SEO"}, {"best-practices", "Best practices"}};
    std::vector<std::string> lines;
    for (auto [name, title] : categories) {
        const Json* found = findings.is_object() ? base::json_member(findings, name) : nullptr;
        // A category missing from the findings gets no heading, while an empty array is reported
        // as "no problems found".
        if (!found || !found->is_array()) continue;
        std::vector<std::string> own;
        for (const Json& finding : *found) own.push_back(finding_line(finding));
        // Console errors add one line however many they are: two findings and 7 errors read "3
        // problem(s)".
        if (name == "best-practices" && console_errors > 0)
            own.push_back(fmt::format("- {} errors in the console (chrome_errors shows them)", console_errors));
        std::string summary = own.empty() ? std::string("no problems found") : fmt::format("{} problem(s)", own.size());
        lines.push_back(fmt::format("{}: {}", title, summary));
        lines.insert(lines.end(), own.begin(), own.end());
        lines.emplace_back();
    }
    lines.emplace_back(
        "These checks read the page as it is now (a part of what Lighthouse checks); fix what they find, then audit "
        "again.");
    return fmt::format("{}", fmt::join(lines, "\n"));
}

runtime::Task<base::Result<Json>> audit(runtime::App& app, PageTab tab, std::vector<std::string> wanted,
                                        std::function<base::Result<std::size_t>()> console_errors) {
    co_await show_overlay(app, tab);
    base::Result<Json> findings = co_await evaluate_in_world(app, tab, audit_call(wanted));
    if (!findings) co_return base::fail(std::move(findings.error()));
    base::Result<std::size_t> errors = console_errors();
    if (!errors) co_return base::fail(std::move(errors.error()));
    co_return Json{{"text", audit_report(*findings, *errors)}};
}

}  // namespace browser::devtools
