/*
 * Turns the fields of the new-test form into a test case and then into a file. create_from_form
 * has new_test_from_form check the fields first and calls create_test only when they pass, so a
 * refused form writes nothing. A failure of either step ends up in the form's message, and success
 * clears it.
 */
#include "uitest/new_test.h"

#include <algorithm>

#include "base/text.h"
#include "uitest/error.h"
#include "uitest/status.h"
#include "uitest/test_files.h"

namespace uitest {

std::string name_placeholder(std::string_view checks) {
    std::string title = short_title(checks);
    return title.empty() ? "Name (from what it checks, when left empty)" : title;
}

namespace {

// At least one dot is needed and only ASCII letters, digits, dots and underscores pass:
// "com.example.app" does, "example" and "com.my-app" don't.
bool is_package(std::string_view text) {
    return !text.empty() && text.find('.') != std::string_view::npos && std::ranges::all_of(text, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
    });
}

std::unexpected<base::Error> refuse(const char* message) { return base::fail(UitestErrorKind::Refused, message); }

}  // namespace

base::Result<TestCase> new_test_from_form(const NewTestForm& form) {
    const std::string checks(base::trim_unicode_space(form.checks));
    std::string name(base::trim_unicode_space(form.name));
    // An empty name is filled from the checks before anything is refused, the same way
    // name_placeholder builds its promise.
    if (name.empty()) name = short_title(checks);
    const std::string start(base::trim_unicode_space(form.start));
    if (checks.empty()) return refuse("Say what it should check.");
    if (name.empty()) return refuse("Give it a name.");
    TestCase test{std::move(name), checks, {}, {}, {}};
    if (form.kind == NewTestKind::Browser) {
        if (start.empty() || start.find(' ') != std::string::npos)
            return refuse("Say where it starts: an address, like http://localhost:3000.");
        test.target = Target::web(start.find("://") != std::string::npos ? start : "http://" + start);
    } else {
        if (!is_package(start)) return refuse("Say which app: its package, like com.example.app.");
        test.target = Target::android(start);
    }
    return test;
}

std::optional<std::filesystem::path> create_from_form(NewTestForm& form, const std::filesystem::path& project_folder) {
    auto test = new_test_from_form(form);
    if (!test) {
        form.message = test.error().message();
        return std::nullopt;
    }
    auto path = create_test(project_folder, *test);
    if (!path) {
        form.message = path.error().message();
        return std::nullopt;
    }
    form.message.reset();
    return std::move(*path);
}

void apply_suggested_start(NewTestForm& form, std::string_view suggestion, NewTestKind found_for) {
    if (form.kind != found_for) return;
    // A start equal to the last suggestion counts as untouched, so a newer suggestion replaces it,
    // while an edited one stays.
    if (!form.start.empty() && form.start != form.last_suggestion) return;
    form.start = suggestion;
    form.last_suggestion = suggestion;
}

}  // namespace uitest
