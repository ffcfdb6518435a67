#pragma once

// The new-test form's rules, apart from its drawing: what its fields must
// hold before a test file is made, the name its placeholder promises, and
// when a suggested start may take the start field.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "uitest/test_case.h"

namespace uitest {

enum class NewTestKind { Browser, Phone };

// What the form holds while it is open.
struct NewTestForm {
    std::string checks = {};
    std::string start = {};
    std::string name = {};
    NewTestKind kind = NewTestKind::Browser;
    // The last start the form put into the start field by itself.
    std::string last_suggestion = {};
    // Shown after a failed attempt.
    std::optional<std::string> message = {};
};

// The placeholder of the name field: the name an empty field will give.
std::string name_placeholder(std::string_view checks);
// The new test the fields describe, or the message the form shows.
[[nodiscard]] base::Result<TestCase> new_test_from_form(const NewTestForm& form);
// Checks the fields and writes the new test file; on failure the form keeps
// what was typed and shows why. The new file's path on success.
std::optional<std::filesystem::path> create_from_form(NewTestForm& form, const std::filesystem::path& project_folder);
// Puts a suggested start into the start field unless the user typed one.
void apply_suggested_start(NewTestForm& form, std::string_view suggestion, NewTestKind found_for);

}  // namespace uitest
