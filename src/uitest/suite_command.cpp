/*
 * Builds the shell text that runs a suite from its base command, the cases to run again and the
 * path of the report. suite_command chooses by the suite's kind, adding filters in the tool's own
 * syntax and, where the tool takes them, options for the report. The helpers turn a case into a
 * file, node id or name, and quote_arg makes the result one word for sh. An empty list of cases
 * means the whole suite. For Playwright the report path travels in the environment instead, so
 * suite_env has to be used together with suite_command.
 */
#include "uitest/suite_command.h"

#include <algorithm>

#include "base/utf8.h"
#include "platform/path_text.h"
#include "uitest/record_values.h"

namespace uitest {

namespace {

// Only ASCII passes; the bytes of any other character fail, so such text ends up in quotes.
bool is_plain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_-./:=+,@").find(c) != std::string_view::npos;
}

// Works on whole UTF-8 characters, so names with letters beyond ASCII pass. A leading digit is
// accepted as well.
bool is_identifier(std::string_view text) {
    if (text.empty()) return false;
    for (std::size_t at = 0; at < text.size();) {
        const base::Utf8Char c = base::decode_utf8(text, at);
        if (!detail::is_letter_or_digit(c.code_point) && c.code_point != U'$' && c.code_point != U'_') return false;
        at += c.length;
    }
    return true;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

// std::unique drops equal neighbours only, hence the sort before it.
void sort_unique(std::vector<std::string>& texts) {
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

// Nothing, or a space and the filters.
std::string with_filters(const std::vector<std::string>& filters) {
    std::string out;
    for (const std::string& filter : filters) {
        out += ' ';
        out += filter;
    }
    return out;
}

// The pytest node id: file, the class path left of the module, the name.
std::string pytest_node(const Case& c) {
    // File "tests/test_a.py", group "tests.test_a.TestX" and name "test_y" give
    // "tests/test_a.py::TestX::test_y". Without a file the bare name is all there is.
    if (!c.file) return c.name;
    std::string module = *c.file;
    while (module.ends_with(".py")) module.resize(module.size() - 3);
    std::replace(module.begin(), module.end(), '/', '.');
    std::replace(module.begin(), module.end(), '\\', '.');
    // A group that does not begin with the module's dotted name adds no class part.
    std::string rest = c.group.starts_with(module) ? c.group.substr(module.size()) : std::string();
    rest.erase(0, rest.find_first_not_of('.') == std::string::npos ? rest.size() : rest.find_first_not_of('.'));
    std::string out = *c.file;
    std::size_t from = 0;
    while (from <= rest.size()) {
        const std::size_t dot = std::min(rest.find('.', from), rest.size());
        // Empty parts, as between two dots in a row, are passed over.
        if (dot > from) out += "::" + rest.substr(from, dot - from);
        from = dot + 1;
    }
    return out + "::" + c.name;
}

}  // namespace

std::string quote_arg(std::string_view text) {
    // Empty text has to go on to the quotes, or the argument would vanish from the command line.
    if (!text.empty() && std::ranges::all_of(text, is_plain)) return std::string(text);
    std::string out = "'";
    for (char c : text) {
        if (c == '!' || c == '"' || c == '%') continue;
        // Single quotes know no escape in sh, so they are closed, an escaped quote is written and
        // they are opened again: it's becomes 'it'\''s'.
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// With "." as separator, group "com.x.Calc" and name "adds()" give "com.x.Calc.adds". The name
// "adds two numbers" gives "com.x.Calc", so the whole class runs again.
std::string case_filter(const Case& c, std::string_view separator) {
    std::string_view name = c.name;
    while (name.ends_with("()")) name.remove_suffix(2);
    if (is_identifier(name)) return c.group + std::string(separator) + std::string(name);
    return c.group;
}

std::string file_filters(const std::vector<Case>& cases) {
    std::vector<std::string> quoted;
    for (const Case& c : cases) {
        // A file that is present but empty adds nothing, not even the group.
        if (c.file) {
            if (!c.file->empty()) quoted.push_back(quote_arg(*c.file));
        } else if (!c.group.empty()) {
            quoted.push_back(quote_arg(c.group));
        }
    }
    sort_unique(quoted);
    return joined(quoted, " ");
}

std::string suite_command(const Suite& suite, const std::vector<Case>& again, const std::filesystem::path& report) {
    const std::string& command = suite.command;
    const std::string path = quote_arg(platform::path_text(report));
    std::string file_part = file_filters(again);
    if (!file_part.empty()) file_part.insert(0, 1, ' ');
    switch (suite.kind) {
        case SuiteKind::Cargo: {
            std::vector<std::string> names;
            for (const Case& c : again)
                if (c.name.find(" - ") == std::string::npos) names.push_back(quote_arg(c.name));
            // "--" hands the rest to the test program, and --exact keeps "parse" from selecting
            // "parse_all" too.
            return names.empty() ? command : command + " -- --exact " + joined(names, " ");
        }
        case SuiteKind::Pytest: {
            std::vector<std::string> nodes;
            for (const Case& c : again) nodes.push_back(quote_arg(pytest_node(c)));
            // The xunit1 family writes the file and line attributes that read_junit picks up.
            return command + with_filters(nodes) + " -o junit_family=xunit1 --junitxml=" + path;
        }
        case SuiteKind::Vitest:
            // The default reporter is named as well, since naming junit alone would silence the
            // usual console output.
            return command + file_part + " --reporter=default --reporter=junit --outputFile.junit=" + path;
        case SuiteKind::Jest:
            return command + file_part + " --json --outputFile=" + path;
        case SuiteKind::Playwright:
            return command + file_part + " --reporter=list,junit";
        case SuiteKind::Gradle: {
            std::vector<std::string> filters;
            for (const Case& c : again) filters.push_back("--tests " + quote_arg(case_filter(c, ".")));
            return command + with_filters(filters);
        }
        case SuiteKind::Maven: {
            if (again.empty()) return command;
            std::vector<std::string> filters;
            for (const Case& c : again) filters.push_back(case_filter(c, "#"));
            return command + " -Dtest=" + quote_arg(joined(filters, "+"));
        }
        case SuiteKind::Go: {
            if (again.empty()) return command + " -json ./...";
            std::vector<std::string> names;
            // A subtest "TestA/empty" is run again through its parent TestA, so several cases can
            // shrink to one name.
            for (const Case& c : again) names.push_back(c.name.substr(0, c.name.find('/')));
            sort_unique(names);
            // TestA and TestB give '^(TestA|TestB)$'; without the anchors TestA would also select
            // TestAll.
            return command + " -json -run " + quote_arg("^(" + joined(names, "|") + ")$") + " ./...";
        }
        case SuiteKind::Other:
            break;
    }
    return command;
}

// The path stays unquoted, as an environment value is not parsed by sh the way the command line
// is.
std::vector<std::pair<std::string, std::string>> suite_env(const Suite& suite, const std::filesystem::path& report) {
    if (suite.kind != SuiteKind::Playwright) return {};
    const std::string path = platform::path_text(report);
    return {{"PLAYWRIGHT_JUNIT_OUTPUT_FILE", path}, {"PLAYWRIGHT_JUNIT_OUTPUT_NAME", path}};
}

}  // namespace uitest
