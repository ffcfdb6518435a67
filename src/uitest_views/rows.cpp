// The tests list's rows, rebuilt whole from the loaded tests, the search
// text, the only-failed switch and the open suites and groups; and what a
// new load opens, closes and selects.

#include <algorithm>

#include <fmt/format.h>

#include "base/shown_text.h"
#include "base/text.h"
#include "uitest/test_files.h"
#include "uitest_views/tests_panel.h"

namespace uitest {

namespace {

// Works byte by byte, so letters of several bytes are not folded as letters. The unsigned char
// parameter matters: std::tolower is undefined for negative values other than EOF.
std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

bool any_failed(const SuiteResult& result) {
    return std::ranges::any_of(result.cases, [](const Case& c) { return c.outcome == CaseOutcome::Failed; });
}

// A stopped run counts as not run even when it holds failed cases, so this test comes first. The
// exit code is optional, and an absent one compares unequal to 0, which marks an unstopped run as
// failed.
TestRow::Mark suite_mark(const SuiteResult* result) {
    if (!result || result->stopped) return TestRow::Mark::NotRun;
    if (result->exit != 0 || any_failed(*result)) return TestRow::Mark::Failed;
    return TestRow::Mark::Passed;
}

TestRow::Mark case_mark(CaseOutcome outcome) {
    if (outcome == CaseOutcome::Passed) return TestRow::Mark::Passed;
    if (outcome == CaseOutcome::Failed) return TestRow::Mark::Failed;
    return TestRow::Mark::NotRun;
}

TestRow plain_row(TestRow::Kind kind, std::string text) {
    TestRow row;
    row.kind = kind;
    row.text = std::move(text);
    return row;
}

bool suite_fails(const SuiteResult& result) { return result_failed(result) || any_failed(result); }

}  // namespace

// Keeps the last two dotted parts: for "a.b.C" the last dot is at 3, the one before it at 1, and
// "b.C" is returned. Groups with fewer than two dots, or with a space or slash, stay whole. The
// build_rows tooltip carries the full name.
std::string short_group(std::string_view group) {
    if (group.find_first_of(" /\\") != std::string_view::npos) return std::string(group);
    if (std::ranges::count(group, '.') < 2) return std::string(group);
    const std::size_t last = group.rfind('.');
    return std::string(group.substr(group.rfind('.', last - 1) + 1));
}

// Failed cases are counted first, even for a stopped run. With none failed, 12 cases and exit 0
// give "12", no cases give an empty text, and a bad or absent exit code gives "failed" unless the
// run was stopped.
std::string suite_row_summary(const SuiteResult& result) {
    const auto failed = std::size_t(std::ranges::count(result.cases, CaseOutcome::Failed, &Case::outcome));
    if (failed > 0) return fmt::format("{} failed", failed);
    if (result.stopped || result.exit == 0) return result.cases.empty() ? "" : std::to_string(result.cases.size());
    return "failed";
}

// Suite ids and group keys share one set of open rows. The zero character keeps the parts apart,
// so suite "ab" with group "c" differs from suite "a" with group "bc", and it lets all groups of
// one suite be found by prefix.
std::string group_key(std::string_view suite, std::string_view group) {
    std::string key(suite);
    key += '\0';
    key += group;
    return key;
}

// Suites and UI tests are gathered in separate lists, so that a heading is added only above a list
// that has rows. The open set is only read here; a search can show a row as open without changing
// what the user opened.
std::vector<TestRow> build_rows(const LoadedTests& loaded, std::string_view search, bool only_failed,
                                const std::set<std::string>& open) {
    // The search text is trimmed before it is tested, so one of blanks alone filters nothing.
    const std::string query = lower(base::trim_unicode_space(search));
    const bool filter = !query.empty();
    auto matches = [&](std::string_view text) { return !filter || lower(text).find(query) != std::string::npos; };
    std::vector<TestRow> suites;
    for (const Suite& suite : loaded.suites) {
        const auto found = loaded.results.find(suite.id);
        const SuiteResult* result = found == loaded.results.end() ? nullptr : &found->second;
        // The only-failed switch drops suites without a result and those that ended well, but
        // keeps a stopped suite even when it has no failed case.
        if (only_failed && (!result || (result->exit == 0 && !result->stopped && !any_failed(*result)))) continue;
        const bool label_matches = matches(suite.label);
        // These pointers refer to cases inside loaded.results, which stays unchanged for the whole
        // call.
        std::vector<const Case*> listed;
        if (result) {
            for (const Case& c : result->cases) {
                if (only_failed && c.outcome != CaseOutcome::Failed) continue;
                // A hit on the suite's label lists all its cases, still narrowed by the
                // only-failed switch. Otherwise a case must match by its own name or its group.
                if (label_matches || matches(c.name) || matches(c.group)) listed.push_back(&c);
            }
        }
        if (filter && !label_matches && listed.empty()) continue;
        // A suite found only through its cases is opened, or the hits would stay out of sight.
        // When its label matches, the user's own choice of open or closed stands.
        const bool shows = (filter && !label_matches) || open.contains(suite.id);
        suites.push_back({.kind = TestRow::Kind::Suite,
                          .text = suite.label,
                          .mark = suite_mark(result),
                          .item = selection::SuiteItem{suite.id},
                          .level = 0,
                          .key = suite.id,
                          .open = shows,
                          .openable = result && !result->cases.empty(),
                          .trailing = result ? suite_row_summary(*result) : "",
                          .trailing_failed = suite_mark(result) == TestRow::Mark::Failed,
                          .tooltip = {},
                          .element_id = element_id("suite", suite.id)});
        if (!shows) continue;
        // Groups keep the order in which they first appear, and a group's cases need not stand
        // together in the result.
        std::vector<std::string> groups;
        for (const Case* c : listed)
            if (std::ranges::find(groups, c->group) == groups.end()) groups.push_back(c->group);
        // A single group gets no row of its own, and its cases sit at level 1 instead of 2. The
        // count is taken from the listed cases, so a search can remove the group rows.
        const bool grouped = groups.size() >= 2;
        for (const std::string& group : groups) {
            std::vector<const Case*> cases;
            for (const Case* c : listed)
                if (c->group == group) cases.push_back(c);
            // Failed cases move to the top, while the order within the failed and within the
            // others is kept.
            std::ranges::stable_partition(cases, [](const Case* c) { return c->outcome == CaseOutcome::Failed; });
            const std::string key = group_key(suite.id, group);
            if (grouped) {
                const auto failed = std::size_t(
                    std::ranges::count_if(cases, [](const Case* c) { return c->outcome == CaseOutcome::Failed; }));
                suites.push_back(
                    {.kind = TestRow::Kind::Group,
                     .text = short_group(group),
                     .mark = TestRow::Mark::None,
                     .item = {},
                     .level = 1,
                     .key = key,
                     .open = filter || open.contains(key),
                     .openable = true,
                     .trailing = failed > 0 ? fmt::format("{} failed", failed) : std::to_string(cases.size()),
                     .trailing_failed = failed > 0,
                     .tooltip = group,
                     .element_id = element_id("test-group", suite.id + "-" + group)});
                // Any search opens the groups, so only without one does a closed group hide its
                // cases.
                if (!filter && !open.contains(key)) continue;
            }
            for (const Case* c : cases) {
                suites.push_back({.kind = TestRow::Kind::Case,
                                  .text = c->name,
                                  .mark = case_mark(c->outcome),
                                  .item = selection::CaseItem{suite.id, c->group, c->name},
                                  .level = std::uint8_t(grouped ? 2 : 1),
                                  .key = {},
                                  .open = false,
                                  .openable = false,
                                  .trailing = {},
                                  .trailing_failed = false,
                                  .tooltip = c->name,
                                  .element_id = element_id("test-case", suite.id + "-" + c->group + "-" + c->name)});
            }
        }
    }
    std::vector<TestRow> rows;
    if (!suites.empty()) {
        rows.push_back(plain_row(TestRow::Kind::Heading, "Project tests"));
        std::ranges::move(suites, std::back_inserter(rows));
    }
    std::vector<TestRow> tests;
    for (const ListedTest& test : loaded.tests) {
        const auto found = loaded.runs.find(test.path);
        const TestRow::Mark mark = found == loaded.runs.end()    ? TestRow::Mark::NotRun
                                   : reports_fail(found->second) ? TestRow::Mark::Failed
                                                                 : TestRow::Mark::Passed;
        // A test without a run has the mark NotRun, so the only-failed switch drops it too.
        if (only_failed && mark != TestRow::Mark::Failed) continue;
        // The search compares the stored name, while the row's text is the version with hidden
        // characters shown.
        if (!matches(test.test.name)) continue;
        // An agent may name a test: drawn with what it hides written out.
        TestRow row = plain_row(TestRow::Kind::Test, base::with_hidden_shown(test.test.name, false));
        row.mark = mark;
        row.item = selection::UiTest{test.path};
        row.element_id = element_id("ui-test", test_slug(test.test.name));
        tests.push_back(std::move(row));
    }
    if (!tests.empty()) {
        rows.push_back(plain_row(TestRow::Kind::Heading, "UI tests"));
        std::ranges::move(tests, std::back_inserter(rows));
    }
    // The explaining row appears only when a search or the switch could have emptied the list; a
    // project without tests gives no rows at all. With both in use, the text for the switch is
    // taken.
    if (rows.empty() && (filter || only_failed))
        rows.push_back(plain_row(TestRow::Kind::Empty, only_failed ? "Nothing failed." : "No test of that name."));
    return rows;
}

// Changes open and selection in place. It returns false when the selected item still exists and
// true when it had to choose again, even if there was nothing to choose.
bool apply_load_choices(const LoadedTests& before, const LoadedTests& after, std::set<std::string>& open,
                        Selection& selection) {
    for (const auto& [id, result] : after.results) {
        const auto old = before.results.find(id);
        // An equal start time means the same run was loaded again, so what the user opened or
        // closed since then is kept. A suite with no earlier result counts as new.
        if (old != before.results.end() && old->second.started_at == result.started_at) continue;
        // The empty group leaves the separator at the end, so clearing the groups of "unit" does
        // not touch those of "unit2".
        const std::string prefix = group_key(id, "");
        std::erase_if(open, [&](const std::string& key) { return key.starts_with(prefix); });
        // A new run with failed cases opens the suite and just the groups that hold them. A new
        // run without any closes the suite, even if its command failed.
        if (any_failed(result)) {
            open.insert(id);
            for (const Case& c : result.cases)
                if (c.outcome == CaseOutcome::Failed) open.insert(group_key(id, c.group));
        } else {
            open.erase(id);
        }
    }
    // An empty selection reaches the last branch and counts as missing, so a first load gets a
    // selection. A case is looked up in the results, since it exists only there.
    const bool exists = std::visit(
        [&]<class S>(const S& s) {
            if constexpr (std::is_same_v<S, selection::UiTest>) {
                return std::ranges::any_of(after.tests, [&](const ListedTest& t) { return t.path == s.path; });
            } else if constexpr (std::is_same_v<S, selection::SuiteItem>) {
                return std::ranges::any_of(after.suites, [&](const Suite& suite) { return suite.id == s.id; });
            } else if constexpr (std::is_same_v<S, selection::CaseItem>) {
                const auto result = after.results.find(s.suite);
                return result != after.results.end() && std::ranges::any_of(result->second.cases, [&](const Case& c) {
                           return c.group == s.group && c.name == s.name;
                       });
            } else {
                return false;
            }
        },
        selection);
    if (exists) return false;
    // The choice goes to the first failing suite, then the first failing UI test, then the first
    // suite, then the first test. Each later step runs only while chosen is still empty.
    Selection chosen;
    for (const Suite& suite : after.suites) {
        const auto result = after.results.find(suite.id);
        if (result != after.results.end() && suite_fails(result->second)) {
            chosen = selection::SuiteItem{suite.id};
            break;
        }
    }
    if (std::holds_alternative<std::monostate>(chosen)) {
        for (const ListedTest& test : after.tests) {
            const auto runs = after.runs.find(test.path);
            if (runs != after.runs.end() && reports_fail(runs->second)) {
                chosen = selection::UiTest{test.path};
                break;
            }
        }
    }
    if (std::holds_alternative<std::monostate>(chosen) && !after.suites.empty())
        chosen = selection::SuiteItem{after.suites.front().id};
    if (std::holds_alternative<std::monostate>(chosen) && !after.tests.empty())
        chosen = selection::UiTest{after.tests.front().path};
    selection = std::move(chosen);
    return true;
}

}  // namespace uitest
